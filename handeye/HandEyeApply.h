#pragma once
// What the main window does with a hand-eye result text, free of widgets: the camera tilt it shows, and writing the
// transform into the active template of the depalletizing document.
#include <QByteArray>
#include <QString>

#include <optional>

namespace rq6handeye {

// The angle in degrees between the camera's z axis and the robot's z axis (the ground normal) from "transf"."R";
// nothing when the text is not an object with an object "transf" whose "R" holds at least two numbers.
std::optional<double> cameraTiltDegrees(const QByteArray &resultText);

struct TemplateUpdate {
    enum class Outcome {
        Applied,     // document holds the new text
        ShortArrays, // "t" or "R" is not an array of three
        NotFinite,   // a value is infinite or not a number: nothing to report
        NoTemplate,  // the name is empty or not an object of "templates"
        Failed,      // a text does not parse, a member is missing or has the wrong type: error says which
    };
    Outcome outcome = Outcome::Failed;
    QByteArray document;
    QString error;
};

// Sets templates.<name>.transf.R and .t from the result's "transf" and "active_template" to the name, keeping every
// other member; the text has its members sorted, indented by two blanks, non-ASCII as it is.
TemplateUpdate applyResultToTemplate(const QByteArray &resultText, const QByteArray &paramsText,
                                     const QString &templateName);

} // namespace rq6handeye
