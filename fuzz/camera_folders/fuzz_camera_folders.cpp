// The cameras of a group as a center names them (one line each: a byte for the camera's index, then its folder key
// or, after a tab, its name), turned into the folders of a calibration data set. Every camera gets a folder of its
// own that stays inside the data set and is not hidden.
#include "calibration/CalibrationDataSet.h"

#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <map>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<rq6ui::CalibrationCameraEntry> cameras;
    std::set<int> indices;
    std::size_t at = 0;
    while (at < text.size() && cameras.size() < 64) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        rq6ui::CalibrationCameraEntry camera;
        camera.index = static_cast<unsigned char>(line[0]) % 16;
        const std::string rest = line.substr(1);
        const std::size_t tab = rest.find('\t');
        camera.folderKey = QString::fromStdString(rest.substr(0, tab));
        if (tab != std::string::npos) camera.name = QString::fromStdString(rest.substr(tab + 1));
        indices.insert(camera.index);
        cameras.push_back(camera);
    }
    const std::map<int, QString> names = rq6ui::cameraFolderNames(cameras);
    FUZZ_CHECK(names.size() == indices.size());
    std::set<QString> distinct;
    for (const auto &[index, name] : names) {
        FUZZ_CHECK(indices.count(index));
        FUZZ_CHECK(!name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')));
        distinct.insert(name);
    }
    FUZZ_CHECK(distinct.size() == names.size());
    return 0;
}
