#pragma once
// The depalletizing parameter document, free of widgets: the job and safety settings at its root and the named
// softpack templates, one of them active. Keys the editor does not handle are carried through at both levels. A key
// of another JSON type than expected reads as its default; nothing here throws on a document's content.
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <array>
#include <string>
#include <string_view>

namespace rq6ui {

using SkidlensJson = nlohmann::json; // objects keep their keys in ascending byte order

struct SkidlensRootValues {
    int sortMethod = 0; // 0..4
    bool safetyEnabled = false;
    double safetyDistance = 100;
    double obstacleSizeThreshold = 50;
    bool enableTransition = false;
    double transitionZ = 0;
};

struct SkidlensTemplateValues {
    double fillRate = 0;
    double aspectRatio = 5.1;
    double lengthMin = 0, lengthMax = 0;
    double widthMin = 0, widthMax = 0;
    double standardWidth = 0, standardLength = 0;
    double levelHeight = 0;
    QString keyWord = QStringLiteral("bag");
    bool enableMerge = false;
    bool enablePcaPose = false;
    std::array<double, 3> transfR{}, transfT{}, offset{}, toolR{}, toolT{};
    std::array<int, 3> boxMin{}, boxMax{}; // work area, whole millimetres
};

// Any text to an object: invalid text, too deep a nesting and non-objects give an empty object.
SkidlensJson parseSkidlensDocument(std::string_view text);
// Two-space indentation, keys in byte order, non-ASCII as raw UTF-8 (invalid bytes replaced, never thrown on).
std::string dumpSkidlensDocument(const SkidlensJson &document);

// `active_template`, or the first template when it names none and templates exist; otherwise as stored (maybe
// empty, maybe a name without a template).
QString resolvedActiveTemplate(const SkidlensJson &document);
// Template names in key order; empty when `templates` is not an object.
QStringList skidlensTemplateNames(const SkidlensJson &document);

SkidlensRootValues readSkidlensRoot(const SkidlensJson &document);
// The template under `name`, or all defaults when there is none.
SkidlensTemplateValues readSkidlensTemplate(const SkidlensJson &document, const QString &name);

void writeSkidlensRoot(SkidlensJson &document, const SkidlensRootValues &values);
// Makes `templates` and the named entry objects where they are not, sets `active_template`, writes every template
// key (other keys of the entry, of `transf` and of `tool` stay) and adds `free_mode` false when it is missing. An
// empty name writes nothing.
void writeSkidlensTemplate(SkidlensJson &document, const QString &name, const SkidlensTemplateValues &values);

// Copies `transf`, `tool`, `offset`, `target_box_min` and `target_box_max` of the named template into every other
// template that is an object; returns how many were changed.
int copyTemplateCalibrationToOthers(SkidlensJson &document, const QString &name);

// "标准宽度 %1 超出宽度范围 [%2, %3]" and "标准长度 %1 超出长度范围 [%2, %3]", translated, numbers as %g; a maximum
// of 0 turns its check off.
QStringList skidlensSizeFaults(const SkidlensTemplateValues &values);

// Numbers as printf's %g (six significant digits).
QString formatGeneral(double value);

} // namespace rq6ui
