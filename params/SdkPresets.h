#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace rq6ui {

// One camera SDK preset or template file entry.
struct SdkPreset {
    QString id;
    QString name;
    QString json; // the preset document, two-space indented, members sorted by name
    QString path; // absolute path of the file that holds the entry
    int order = 100;
    int priority = 100;
};

// The preset catalogue of every template root's sdk_presets folders, sorted by priority, order and name.
QVector<SdkPreset> loadSdkPresets();
// The trimmed text of the first non-empty JSON file of templates/<category>, or an empty string.
QString loadTemplateJson(const QString &category);

// The same catalogue read from the given sdk_presets folders, each searched with its "custom" (priority 0) and
// "default" (priority 100) subfolders; the folders themselves have priority 0.
QVector<SdkPreset> loadSdkPresetsFrom(const QStringList &presetRoots);
// The template roots in search order: the program's, the one beside the program's folder and the working folder's.
QStringList templateRoots();

} // namespace rq6ui
