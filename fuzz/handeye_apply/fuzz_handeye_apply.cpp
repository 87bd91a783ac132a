// The texts the window reads when a hand-eye result arrives and is applied: the result text (from the tool, shown
// and kept as it came) and the depalletizing parameter document (from the center or typed into the editor). The
// input is the result, a NUL byte, the document, a NUL byte and the template name.
#include "handeye/HandEyeApply.h"

#include "fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\0');
    const QByteArray result = parts.value(0);
    const QByteArray document = parts.value(1);
    const QString name = QString::fromUtf8(parts.value(2));

    if (const std::optional<double> tilt = rq6handeye::cameraTiltDegrees(result))
        FUZZ_CHECK(std::isfinite(*tilt) && *tilt >= 0.0 && *tilt <= 90.0);

    const rq6handeye::TemplateUpdate update = rq6handeye::applyResultToTemplate(result, document, name);
    using Outcome = rq6handeye::TemplateUpdate::Outcome;
    if (update.outcome == Outcome::Failed) FUZZ_CHECK(!update.error.isEmpty());
    if (update.outcome != Outcome::Applied) {
        FUZZ_CHECK(update.document.isEmpty());
        return 0;
    }
    const auto written = nlohmann::json::parse(update.document.toStdString(), nullptr, false);
    FUZZ_CHECK(written.is_object());
    const std::string key = name.toStdString();
    FUZZ_CHECK(written.value("active_template", std::string()) == key);
    const auto &transf = written.at("templates").at(key).at("transf");
    FUZZ_CHECK(transf.at("R").size() == 3 && transf.at("t").size() == 3);
    return 0;
}
