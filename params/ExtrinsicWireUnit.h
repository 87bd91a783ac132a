#pragma once

// In which unit a camera group's extrinsic angles travel: degrees, unless `config/frontend_ui_config.json` says
// radians with its key `extrinsic_wire_unit`. The file is read once per process; every pose conversion of the
// client passes the same answer, so a file edited while the program runs changes nothing until the next start.

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

namespace rq6ui {

// The answer of one configuration file's bytes: true exactly for the strings "rad", "radian" and "radians" (byte for
// byte, no trimming); anything else, including a text that is no JSON object, gives degrees.
bool extrinsicWireUnitIsRadiansIn(const QByteArray &fileBytes);

// Reads the first of the two candidates that opens: `programFolder`/config/frontend_ui_config.json, then
// `workingFolder`/config/frontend_ui_config.json. A file that opens decides, even when it does not say radians.
bool readExtrinsicWireUnitIsRadians(const QString &programFolder, const QString &workingFolder);
// The same with the application's folder and the current working folder.
bool readExtrinsicWireUnitIsRadians();

// A setting read once, however many threads ask first at the same time.
class OnceReadSetting {
public:
    explicit OnceReadSetting(std::function<bool()> read) : read(std::move(read)) {}
    bool value() {
        std::call_once(once, [this] { answer = read(); });
        return answer;
    }

private:
    std::function<bool()> read;
    std::once_flag once;
    bool answer = false;
};

// The process-wide answer of readExtrinsicWireUnitIsRadians(); the first call reads.
bool extrinsicWireUsesRadians();
// The same as the wire unit that poseFromVector and poseToVector take: 1 radians, 0 degrees.
int extrinsicWireUnit();

} // namespace rq6ui
