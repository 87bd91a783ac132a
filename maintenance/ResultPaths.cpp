/*
 * Cuts result-file paths into extension, stem, folder label and save name by string work alone;
 * the disk is not touched. The extension and stem functions share one dot search, so they split a
 * path at the same place.
 */
#include "maintenance/ResultPaths.h"

#include "app/i18n/LanguageManager.h"

#include <algorithm>

namespace {

// A dot counts only after the last slash: "a.b/c" has its dot at 1 and slash at 3, giving -1. With
// neither, -1 > -1 is false.
int extensionDot(const QString &path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > path.lastIndexOf(QLatin1Char('/')) ? dot : -1;
}

} // namespace

QString resultFileExtension(const QString &path) {
    const int dot = extensionDot(path);
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

QString pathWithoutExtension(const QString &path) {
    const int dot = extensionDot(path);
    return dot < 0 ? path : path.left(dot);
}

QString algorithmFolderLabel(const QString &camera, const QString &relPath) {
    // The closing slash keeps camera "A1" from matching the folder "A10".
    const QString prefix = QStringLiteral("%1/%2/").arg(QStringLiteral("camera_data"), camera);
    if (relPath.startsWith(prefix)) {
        const QString rest = relPath.mid(prefix.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        // A folder with an empty name ("camera_data/<camera>//x.jpg") still needs a label that can be chosen and
        // matched: its position among the path's parts.
        if (slash == 0)
            return LanguageManager::translate(QStringLiteral("未命名 #%1")).arg(prefix.count(QLatin1Char('/')) + 1);
        if (slash > 0) return rest.left(slash);
    }
    return LanguageManager::translate(QStringLiteral("(根)"));
}

QString suggestedJsonName(const QString &imagePath, const QString &jsonPath) {
    const QString base = jsonPath.isEmpty() ? pathWithoutExtension(imagePath) : jsonPath;
    const int cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    QString name;
    for (const QChar c : base.mid(cut + 1))
        if (c.category() != QChar::Other_Control) name += c;
    // An empty name passes too, as 0 dots equals length 0: the image ".jpg" becomes "result.json".
    if (name.count(QLatin1Char('.')) == name.size()) name = QStringLiteral("result");
    if (jsonPath.isEmpty()) name += QStringLiteral(".json");
    return name;
}
