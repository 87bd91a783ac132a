// What one setParamsJson of the parameter form costs with 20, 100 and 300 properties (parse, rows, editors, layout),
// against building the same labels and editors straight into a form layout. Goals: 100 properties within a 16 ms
// frame, 300 under 100 ms.
#include "app/widgets/Rq6ToggleSwitch.h"
#include "params/AlgorithmParamTreeWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using nlohmann::json;

// The statics are built on the first call and shared by both benchmarks. QApplication keeps a
// reference to argc and uses the argv array for its whole life, so neither may be a plain local
// variable.
QApplication &application() {
    static int argc = 1;
    static char name[] = "bench_param_tree";
    static char *argv[] = {name, nullptr};
    // This must run before the QApplication constructor, which picks the platform plugin. A value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Properties of the five kinds in turn, each with a title, bounds or choices, and a document value.
struct Documents {
    std::string schema;
    std::string params;
};

Documents documents(int count) {
    json schema = {{"title", "基准参数"}, {"properties", json::object()}};
    json params = {{"enable", true}};
    for (int i = 0; i < count; ++i) {
        // Starting at 1000 keeps the keys at one width up to 9000 properties, so the sorted key
        // order of the JSON object is also the numeric order; with plain numbers, p10 would sort
        // before p2.
        const std::string key = "p" + std::to_string(1000 + i);
        json &p = schema["properties"][key];
        p["title"] = "参数 " + std::to_string(i);
        // The same i % 5 split is repeated in BM_BuildEditorsDirectly, so a change to a kind,
        // bound or value here needs the same change there. For example, i = 7 gives the boolean
        // p1007 with the value false.
        switch (i % 5) {
        case 0: p["type"] = "integer", p["minimum"] = 0, p["maximum"] = 10000, params[key] = i; break;
        case 1: p["type"] = "number", p["minimum"] = -100.0, p["maximum"] = 100.0, p["decimals"] = 3, params[key] = i * 0.125; break;
        case 2: p["type"] = "boolean", params[key] = i % 2 == 0; break;
        case 3: p["type"] = "string", p["enum"] = {"a", "b", "c"}, p["enumTitles"] = {"甲", "乙", "丙"}, params[key] = "b"; break;
        default: p["type"] = "string", params[key] = "文本 " + std::to_string(i); break;
        }
    }
    return {schema.dump(), params.dump()};
}

void BM_SetParamsJson(benchmark::State &state) {
    application();
    const Documents docs = documents(int(state.range(0)));
    AlgorithmParamTreeWidget tree;
    // The schema is set once outside the timed loop, so only the cost of setParamsJson on an
    // existing form is measured.
    tree.setSchemaJson(docs.schema);
    for (auto _ : state) {
        tree.setParamsJson(docs.params);
        // No event loop runs in a benchmark, so objects passed to deleteLater would pile up from
        // pass to pass unless their delete events are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The reference: the same labels and editors with the same settings, no JSON and no row bookkeeping.
void BM_BuildEditorsDirectly(benchmark::State &state) {
    application();
    const int count = int(state.range(0));
    QWidget host;
    auto *form = new QFormLayout(&host);
    // Each pass first removes the rows of the pass before, so the time covers teardown as well as
    // building; the first pass finds no rows.
    for (auto _ : state) {
        while (form->rowCount() > 0) form->removeRow(0);
        for (int i = 0; i < count; ++i) {
            auto *label = new QLabel(QStringLiteral("参数 %1").arg(i), &host);
            QWidget *editor = nullptr;
            switch (i % 5) {
            case 0: {
                auto *spin = new QSpinBox(&host);
                spin->setRange(0, 10000);
                spin->setValue(i);
                editor = spin;
                break;
            }
            case 1: {
                auto *spin = new QDoubleSpinBox(&host);
                // Decimals come before the value because the spin box rounds to its current
                // precision: with the default of two, 0.125 would not survive.
                spin->setDecimals(3);
                spin->setRange(-100, 100);
                spin->setValue(i * 0.125);
                editor = spin;
                break;
            }
            case 2: {
                auto *toggle = new rq6ui::Rq6ToggleSwitch(&host);
                toggle->setChecked(i % 2 == 0);
                editor = toggle;
                break;
            }
            case 3: {
                auto *combo = new QComboBox(&host);
                combo->addItem(QStringLiteral("甲"), QStringLiteral("a"));
                combo->addItem(QStringLiteral("乙"), QStringLiteral("b"));
                combo->addItem(QStringLiteral("丙"), QStringLiteral("c"));
                // Index 1 is the entry with data "b", the value that documents() stores for this
                // kind.
                combo->setCurrentIndex(1);
                editor = combo;
                break;
            }
            default: editor = new QLineEdit(QStringLiteral("文本 %1").arg(i), &host); break;
            }
            form->addRow(label, editor);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

BENCHMARK(BM_SetParamsJson)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildEditorsDirectly)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
