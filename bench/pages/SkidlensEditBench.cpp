// One user edit of the depalletizing editor holding 50 templates, as the window takes it: the editor builds the
// document, the raw JSON view and the schema form receive the text. Against parsing and writing the same document
// with the JSON library alone, in the same run. Goal: one edit well inside a 16 ms frame.
#include "pages/docking/Rq6SkidlensParams.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Qt keeps references to argc and argv for the life of the application, hence the statics. The
// first call creates the application, and it must come before any widget is built.
QApplication &application() {
    static int argc = 1;
    static char name[] = "bench_skidlens_edit";
    static char *argv[] = {name, nullptr};
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // before that. A value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Builds the document both benchmarks start from, so that their times compare work on the same
// content.
std::string fiftyTemplates() {
    nlohmann::json doc{{"sort_method", 2}, {"safety_enabled", true}, {"safety_distance", 150.0},
                       {"model_path", "/opt/center/models/Skidlens/bags_v3"}, {"enable", true}};
    for (int i = 0; i < 50; ++i) {
        // The names are not ASCII, so the text carries multi-byte UTF-8 in its keys as well as in
        // vendor_note.
        const std::string name = "模板_" + std::to_string(i);
        doc["templates"][name] = {{"fill_rate_thr", 0.35},
                                  {"aspect_ratio_thr", 5.1},
                                  {"length_limit", {300.0 + i, 900.0}},
                                  {"width_limit", {200.0, 600.0}},
                                  {"standard_size", {400.0, 700.0}},
                                  {"level_height", 150.0},
                                  {"key_word", i % 2 ? "bag" : "box"},
                                  {"enable_merge", false},
                                  {"enable_pca_pose", true},
                                  {"transf", {{"R", {0.5, -1.25, 90.0}}, {"t", {120.5, -35.25, 1800.0}}}},
                                  {"offset", {0.0, 0.0, 10.0}},
                                  {"tool", {{"R", {0.0, 0.0, 0.0}}, {"t", {0.0, 0.0, 250.0}}}},
                                  {"target_box_min", {-600, -400, 900}},
                                  {"target_box_max", {600, 400, 2100}},
                                  {"free_mode", false},
                                  {"vendor_note", "整垛 7 层"}};
    }
    // Has to name one of the templates generated above; this is the one for i = 7.
    doc["active_template"] = "模板_7";
    return doc.dump(2, ' ', false);
}

// Stands for the window's raw view and schema form (whose reaction to a text is taking it).
struct EditTargets {
    QPlainTextEdit rawJson;
    QString schemaFormText;
};

void BM_EditorEdit(benchmark::State &state) {
    application();
    rq6ui::Rq6SkidlensParams editor;
    // Loaded before the connection is made, so edited() signals raised by loading do not reach the
    // targets.
    editor.loadParamsJson(fiftyTemplates());
    EditTargets targets;
    QObject::connect(&editor, &rq6ui::Rq6SkidlensParams::edited, [&] {
        const QString text = QString::fromStdString(editor.buildParamsJson());
        // Holds back the view's own signals while the text is replaced, so a listener to them
        // would not take the new text for a user's edit. The document behind the view still
        // updates.
        const QSignalBlocker blocker(&targets.rawJson);
        targets.rawJson.setPlainText(text);
        targets.schemaFormText = text;
    });
    double value = 100;
    for (auto _ : state) {
        // Alternates 120, 100, 120 and so on, because a spin box given the value it already holds
        // reports no change. Both values must lie within the spin box's range: clamped to the same
        // number, they would leave nothing to measure.
        value = value == 100 ? 120 : 100;
        editor.form().layerSpin->setValue(value); // one edit, reported by edited()
    }
    benchmark::DoNotOptimize(targets.schemaFormText.size());
}
BENCHMARK(BM_EditorEdit)->Unit(benchmark::kMicrosecond);

// The text is made once outside the loop, so an iteration is one parse and one write without any
// widget.
void BM_ParseAndDump(benchmark::State &state) {
    const std::string text = fiftyTemplates();
    for (auto _ : state) {
        const nlohmann::json doc = nlohmann::json::parse(text);
        std::string out = doc.dump(2, ' ', false);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ParseAndDump)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also keeps the times, so that main can compare the two rows
// after the run.
class Capture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // Failed runs and aggregates such as mean or median are skipped. With repetitions, a later
        // run overwrites an earlier one under the same name.
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                perRunUs[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Keyed by the bare function name without arguments. The times come in each benchmark's own
    // unit, so they are microseconds only while both registrations ask for kMicrosecond.
    std::map<std::string, double> perRunUs;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    const auto edit = capture.perRunUs.find("BM_EditorEdit");
    const auto reference = capture.perRunUs.find("BM_ParseAndDump");
    // A filter on the command line can leave out either row, and then no summary is printed. Times
    // of 8000 and 4000 us would give a ratio of 2.00. The frame goal is only printed: the exit
    // code stays 0 whatever the result.
    if (edit != capture.perRunUs.end() && reference != capture.perRunUs.end() && reference->second > 0)
        std::printf("one edit with 50 templates %.0f us (frame 16000 us), parse+dump %.0f us, ratio %.2f\n",
                    edit->second, reference->second, edit->second / reference->second);
    return 0;
}
