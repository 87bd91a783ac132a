#include "app/RuntimeText.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

#include <QLabel>
#include <QVariant>

namespace rq6ui {
namespace {

const char kSourceProperty[] = "rq6_runtime_text_source";
const char kArgumentsProperty[] = "rq6_runtime_text_arguments";
const char kIndexesProperty[] = "rq6_runtime_text_backend_argument_indexes";

} // namespace

void setRuntimeText(QLabel *label, const QString &source, const QStringList &arguments,
                    const QList<int> &backendArgumentIndexes) {
    if (!label) return;
    QStringList shown = arguments;
    QVariantList indexes;
    for (int index : backendArgumentIndexes) {
        indexes.append(index);
        if (index >= 0 && index < shown.size()) shown[index] = localizeBackendError(shown[index]);
    }
    // One pass, so an argument holding "%1" (a center's message, a file name) is shown as it stands.
    const QString text = fillPlaceholders(LanguageManager::translate(source), shown);
    label->setProperty(kSourceProperty, source);
    label->setProperty(kArgumentsProperty, arguments);
    label->setProperty(kIndexesProperty, indexes);
    label->setText(text);
}

void reapplyRuntimeText(QObject *object) {
    if (!object) return;
    const QString source = object->property(kSourceProperty).toString();
    if (source.isEmpty()) return;
    QList<int> indexes;
    for (const QVariant &index : object->property(kIndexesProperty).toList()) indexes.append(index.toInt());
    setRuntimeText(qobject_cast<QLabel *>(object), source, object->property(kArgumentsProperty).toStringList(),
                   indexes);
}

void clearRuntimeText(QLabel *label) {
    if (!label) return;
    label->setProperty(kSourceProperty, QVariant());
    label->setProperty(kArgumentsProperty, QVariant());
    label->setProperty(kIndexesProperty, QVariant());
    label->clear();
}

} // namespace rq6ui
