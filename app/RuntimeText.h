#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QLabel;
class QObject;

namespace rq6ui {

// Label texts that code composes from a source text and arguments keep both on the label, so that they can be
// composed again after a change of language. Arguments listed in backendArgumentIndexes are error texts from a
// center or camera; they are localised when the text is composed, and kept untranslated on the label.

// Shows translate(source) with the arguments filled in one pass and stores source, arguments and indexes in the
// label's properties "rq6_runtime_text_source", "rq6_runtime_text_arguments" and
// "rq6_runtime_text_backend_argument_indexes". Null does nothing.
void setRuntimeText(QLabel *label, const QString &source, const QStringList &arguments = {},
                    const QList<int> &backendArgumentIndexes = {});
// The same for a text whose arguments are counted texts themselves: argument i shows
// translatePlural(counted[i].first, counted[i].second), so that each count reads in its plural
// form in every language. The counts are kept in "rq6_runtime_text_counts".
void setRuntimeCountedText(QLabel *label, const QString &source, const QList<QPair<QString, int>> &counted);
// Composes a runtime text again in the current language; nothing for an object without a stored source.
void reapplyRuntimeText(QObject *object);
// Removes the stored source and arguments and empties the label. Null does nothing.
void clearRuntimeText(QLabel *label);

} // namespace rq6ui
