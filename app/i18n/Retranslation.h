#pragma once

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

class QAction;
class QObject;

// The widget-tree translation keeps, per text property of an object, two dynamic properties:
// "_rq6_i18n_original_<suffix>" (the source text last taken from the object) and "_rq6_i18n_last_<suffix>" (the
// translation last written into it). A text that still equals the last translation is translated from the
// remembered source; any other text is one that code set since, and its source (the Chinese text, also when code
// wrote it already translated) becomes the new source. So switching back and
// forth between languages never loses a text, and code may keep writing Chinese texts into translated widgets.
//
// An object whose dynamic property "rq6_i18n_ignore" is true keeps its own texts (and those of its actions); its
// child widgets are still translated.
//
// One entry of a list-like widget (a combo item, a table cell, a list or tree item) whose data under
// kRetranslationKeepRole is true keeps its text while its neighbours are translated: names that a user or a center
// chose are shown as they are, whatever they happen to mean as Chinese interface texts.
constexpr int kRetranslationKeepRole = Qt::UserRole + 0x1187;

// The translation to write for one tracked text; updates both properties.
QString translateTrackedText(QObject *object, const char *sourceProperty, const char *lastProperty,
                             const QString &current);
// The same for a list of texts (combo items, tabs, cells), index by index.
QStringList translateTrackedTextList(QObject *object, const char *sourceProperty, const char *lastProperty,
                                     const QStringList &current);
// Text, tool tip, status tip and What's This help of an action. Null does nothing.
void retranslateAction(QAction *action);
