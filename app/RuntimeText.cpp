/*
 * Composes label texts and stores what they were made from in dynamic properties of the label
 * itself, so no separate registry is needed. Both setters write the same four properties, and the
 * counts property tells the two kinds apart. reapplyRuntimeText reads them back and calls the
 * matching setter, which translates again from the untranslated source.
 */
#include "app/RuntimeText.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/i18n/Placeholders.h"

#include <QLabel>
#include <QVariant>

namespace rq6ui {
namespace {

const char kSourceProperty[] = "rq6_runtime_text_source";
const char kArgumentsProperty[] = "rq6_runtime_text_arguments";
const char kIndexesProperty[] = "rq6_runtime_text_backend_argument_indexes";
const char kCountsProperty[] = "rq6_runtime_text_counts";

} // namespace

void setRuntimeText(QLabel *label, const QString &source, const QStringList &arguments,
                    const QList<int> &backendArgumentIndexes) {
    if (!label) return;
    QStringList shown = arguments;
    QVariantList indexes;
    for (int index : backendArgumentIndexes) {
        indexes.append(index);
        // Only the copy is localized; the raw text stays in arguments for the next language. An
        // index outside the list is kept but has no effect.
        if (index >= 0 && index < shown.size()) shown[index] = localizeBackendError(shown[index], Awaited::Nothing);
    }
    // One pass, so an argument holding "%1" (a center's message, a file name) is shown as it stands.
    const QString text = fillPlaceholders(LanguageManager::translate(source), shown);
    label->setProperty(kSourceProperty, source);
    label->setProperty(kArgumentsProperty, arguments);
    label->setProperty(kIndexesProperty, indexes);
    // An invalid QVariant removes the property. Left over from a counted text, it would send
    // reapplyRuntimeText down the wrong branch.
    label->setProperty(kCountsProperty, QVariant());
    label->setText(text);
}

void setRuntimeCountedText(QLabel *label, const QString &source, const QList<QPair<QString, int>> &counted) {
    if (!label) return;
    QStringList sources;
    QStringList shown;
    QVariantList counts;
    for (const auto &[text, count] : counted) {
        sources << text;
        shown << translatePlural(text, count);
        counts << count;
    }
    label->setProperty(kSourceProperty, source);
    // Stores the untranslated forms, not the shown ones, because the plural has to be chosen anew
    // for each language.
    label->setProperty(kArgumentsProperty, sources);
    label->setProperty(kIndexesProperty, QVariantList());
    label->setProperty(kCountsProperty, counts);
    label->setText(fillPlaceholders(LanguageManager::translate(source), shown));
}

void reapplyRuntimeText(QObject *object) {
    if (!object) return;
    const QString source = object->property(kSourceProperty).toString();
    if (source.isEmpty()) return;
    const QVariant counts = object->property(kCountsProperty);
    if (counts.isValid()) {
        const QStringList sources = object->property(kArgumentsProperty).toStringList();
        const QVariantList numbers = counts.toList();
        QList<QPair<QString, int>> counted;
        // Stops at the shorter list, so lists of unequal length are not read past their end.
        for (int i = 0; i < sources.size() && i < numbers.size(); ++i)
            counted.append({sources.at(i), numbers.at(i).toInt()});
        setRuntimeCountedText(qobject_cast<QLabel *>(object), source, counted);
        return;
    }
    QList<int> indexes;
    for (const QVariant &index : object->property(kIndexesProperty).toList()) indexes.append(index.toInt());
    // For an object that is not a QLabel the cast gives null, and the setter does nothing.
    setRuntimeText(qobject_cast<QLabel *>(object), source, object->property(kArgumentsProperty).toStringList(),
                   indexes);
}

void clearRuntimeText(QLabel *label) {
    if (!label) return;
    // Removing the source is what makes a later reapplyRuntimeText skip the label.
    label->setProperty(kSourceProperty, QVariant());
    label->setProperty(kArgumentsProperty, QVariant());
    label->setProperty(kIndexesProperty, QVariant());
    label->setProperty(kCountsProperty, QVariant());
    label->clear();
}

} // namespace rq6ui
