#pragma once
// The softpack dialog's edits of its working copy of the depalletizing document, free of widgets. Names are compared
// exactly (case-sensitive) after trimming.
#include "pages/docking/SkidlensDocument.h"

#include <QString>
#include <QVector>

namespace rq6ui {

// The dialog's working copy: the document as an object whose `templates` is an object.
SkidlensJson softpackWorkingDocument(std::string_view currentParams);

struct SoftpackRow {
    QString name;
    QString standardSize; // "length × width", or "—"
    QString layerHeight;
    bool active = false;
};
QVector<SoftpackRow> softpackRows(const SkidlensJson &document);

enum class SoftpackEdit { Done, EmptyName, Exists, NoSource, NotSelected, LastOne };

// A copy of the active template, or the default template when none is active; the new one becomes active.
SoftpackEdit addSoftpack(SkidlensJson &document, const QString &name);
// `source` empty: the active template. The copy becomes active.
SoftpackEdit copySoftpack(SkidlensJson &document, const QString &source, const QString &name);
SoftpackEdit setCurrentSoftpack(SkidlensJson &document, const QString &name);
// Removing the active template makes the first remaining name active; the last template stays.
SoftpackEdit deleteSoftpack(SkidlensJson &document, const QString &name);
// The template a copy starts from: the selected name, else the active one.
QString softpackCopySource(const SkidlensJson &document, const QString &selected);
int softpackCount(const SkidlensJson &document);

} // namespace rq6ui
