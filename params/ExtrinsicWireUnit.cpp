/*
 * Finds out whether extrinsic angles travel in radians, by reading one key of a small JSON file.
 * The lookup in two folders feeds the parser, and a process-wide cached setting sits on top, so
 * callers on any thread share one answer.
 */
#include "params/ExtrinsicWireUnit.h"

#include "live/ResultReaders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace rq6ui {

namespace {

constexpr qint64 kMaxConfigBytes = 1 << 20;
const char kConfigPath[] = "config/frontend_ui_config.json";

} // namespace

bool extrinsicWireUnitIsRadiansIn(const QByteArray &fileBytes) {
    const json doc = parseResultJson(std::string_view(fileBytes.constData(), std::size_t(fileBytes.size())));
    if (!doc.is_object()) return false;
    const auto it = doc.find("extrinsic_wire_unit");
    // The type is checked first because get_ref throws when the value is not a string.
    if (it == doc.end() || !it->is_string()) return false;
    const std::string &unit = it->get_ref<const std::string &>();
    return unit == "rad" || unit == "radian" || unit == "radians";
}

bool readExtrinsicWireUnitIsRadians(const QString &programFolder, const QString &workingFolder) {
    for (const QString &folder : {programFolder, workingFolder}) {
        QFile file(QDir(folder).filePath(QLatin1String(kConfigPath)));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // A configuration file is small; a huge one is no configuration file and reads as degrees.
        const QByteArray bytes = file.read(kMaxConfigBytes + 1);
        return bytes.size() <= kMaxConfigBytes && extrinsicWireUnitIsRadiansIn(bytes);
    }
    return false;
}

bool readExtrinsicWireUnitIsRadians() {
    return readExtrinsicWireUnitIsRadians(QCoreApplication::applicationDirPath(), QDir::currentPath());
}

bool extrinsicWireUsesRadians() {
    static OnceReadSetting setting([] { return readExtrinsicWireUnitIsRadians(); });
    return setting.value();
}

int extrinsicWireUnit() { return extrinsicWireUsesRadians() ? 1 : 0; }

} // namespace rq6ui
