// The preset catalogue over 1000 files against a bare loop that reads and parses the same files. Goal: under 100 ms
// and within 1.5 times the bare loop.
#include "params/SdkPresets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

constexpr int kFiles = 1000;

// One folder of preset files of the kinds a site keeps: bare SDK entries, payload strings and full documents.
struct PresetFolder {
    // Declared before the paths so that the folder exists when the constructor body asks for
    // filePath. It owns the files on disk: they go when this object is destroyed.
    QTemporaryDir dir;
    QString presets;
    QStringList files;
    PresetFolder() {
        presets = dir.filePath(QStringLiteral("sdk_presets"));
        QDir().mkpath(presets + QStringLiteral("/custom"));
        for (int i = 0; i < kFiles; ++i) {
            // The two-argument arg() fills %1 and %2 in one pass, then %3 takes the number padded
            // to four digits. So 7 gives preset_0007.json at the top level and 9 gives
            // custom/preset_0009.json; 334 of the 1000 files land in custom/.
            const QString name = QStringLiteral("%1/%2preset_%3.json")
                                     .arg(presets, i % 3 == 0 ? QStringLiteral("custom/") : QString())
                                     .arg(i, 4, 10, QLatin1Char('0'));
            nlohmann::json entry;
            entry["id"] = "preset_" + std::to_string(i);
            entry["name"] = "预设 " + std::to_string(i);
            // Only 17 different values, so many presets tie on order.
            entry["order"] = i % 17;
            if (i % 3 == 0) {
                entry["type"] = "K_SERIES";
                entry["sdk"] = {{"exposure", i}, {"gain", 1.5}, {"roi", {0, 0, 1280, 720}}};
            } else if (i % 3 == 1) {
                // The payload is JSON dumped into a string: parsing the file yields plain text
                // here, and reaching base_params takes a second parse.
                entry["payload"] = nlohmann::json{{"base_params", {{{"camera_index", -1}, {"param_json", "{}"}}}}}.dump();
            } else {
                // Here param_json is a nested object, where the payload kind holds it as a string.
                entry["base_params"] = {{{"camera_index", -1}, {"reset", true}, {"param_json", {{"fps", 15}}}}};
            }
            QFile file(name);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::fromStdString(entry.dump(2)));
            files << name;
        }
    }
};

// The first call writes all the files; later calls share the same folder until the program exits.
PresetFolder &folder() {
    static PresetFolder f;
    return f;
}

void BM_LoadSdkPresets(benchmark::State &state) {
    // Fetched before the loop, so that writing the files is not timed.
    const QStringList roots{folder().presets};
    for (auto _ : state) {
        auto presets = rq6ui::loadSdkPresetsFrom(roots);
        benchmark::DoNotOptimize(presets);
        // Only the top folder is passed in, so the count is reached only if the files in custom/
        // are read too.
        if (presets.size() != kFiles) state.SkipWithError("not every preset was read");
    }
}

void BM_BareReadAndParse(benchmark::State &state) {
    for (auto _ : state) {
        std::size_t objects = 0;
        for (const QString &name : folder().files) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            // With exceptions off, malformed text gives a discarded value, which is no object and
            // adds 0 below.
            const auto doc = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false, false);
            objects += doc.is_object();
        }
        benchmark::DoNotOptimize(objects);
    }
}

// The floor of what the catalogue must do: read, parse and write each document back as indented text.
void BM_BareReadParseAndWrite(benchmark::State &state) {
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const QString &name : folder().files) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            const QByteArray content = file.readAll();
            // Parses straight from the byte array, without the std::string copy that
            // BM_BareReadAndParse makes.
            const auto doc = nlohmann::json::parse(content.constBegin(), content.constEnd(), nullptr, false, false);
            // Converting to QString is part of the measured work; size() then counts UTF-16 units,
            // not UTF-8 bytes.
            bytes += QString::fromStdString(doc.dump(2)).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_ListFolders(benchmark::State &state) {
    for (auto _ : state) {
        int n = 0;
        // entryList does not descend, so both folders are listed by name: 666 and 334 entries.
        for (const QString &f : {folder().presets, folder().presets + QStringLiteral("/custom")})
            n += QDir(f).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name).size();
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

BENCHMARK(BM_ListFolders)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareReadParseAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadSdkPresets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareReadAndParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
