/*
 * Turns a hand-eye result text into a tilt angle and into an updated parameter document, keeping
 * no state between calls. Both functions parse through parseText and read "transf". Content of the
 * wrong shape gives the tilt reader an empty optional, while applyResultToTemplate throws inside
 * its own try block and hands the message back in the returned TemplateUpdate. The parameter text
 * is parsed only after the result has passed its checks.
 */
#include "handeye/HandEyeApply.h"

#include "live/ResultReaders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace rq6handeye {

namespace {

using json = nlohmann::json;

json parseText(const QByteArray &text) {
    return rq6ui::parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
}

// The reference points into the given object, which has to outlive it. The exception names the
// member, and that text becomes the error of the TemplateUpdate.
const json &member(const json &object, const char *name) {
    if (!object.is_object() || !object.contains(name))
        throw std::runtime_error(std::string("missing member \"") + name + "\"");
    return object.at(name);
}

} // namespace

std::optional<double> cameraTiltDegrees(const QByteArray &resultText) {
    const json root = parseText(resultText);
    if (!root.is_object()) return std::nullopt;
    const auto transf = root.find("transf");
    if (transf == root.end() || !transf->is_object()) return std::nullopt;
    const auto r = transf->find("R");
    if (r == transf->end() || !r->is_array() || r->size() < 2) return std::nullopt;
    if (!(*r)[0].is_number() || !(*r)[1].is_number()) return std::nullopt;
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double r0 = (*r)[0].get<double>() * kRad;
    const double r1 = (*r)[1].get<double>() * kRad;
    // The z-z element of Rz·Ry·Rx; Rz does not turn the z axis.
    const double f = std::clamp(std::fabs(std::cos(r1) * std::cos(r0)), 0.0, 1.0);
    return std::acos(f) / kRad;
}

TemplateUpdate applyResultToTemplate(const QByteArray &resultText, const QByteArray &paramsText,
                                     const QString &templateName) {
    TemplateUpdate update;
    try {
        const json result = parseText(resultText);
        if (result.is_discarded()) throw std::runtime_error("result text is not JSON");
        const json &transf = member(result, "transf");
        const json &t = member(transf, "t");
        const json &r = member(transf, "R");
        if (!t.is_array() || t.size() != 3 || !r.is_array() || r.size() != 3) {
            update.outcome = TemplateUpdate::Outcome::ShortArrays;
            return update;
        }
        std::array<double, 3> tv{}, rv{};
        for (std::size_t i = 0; i < 3; ++i) {
            if (!t[i].is_number() || !r[i].is_number()) throw std::runtime_error("t/R holds a value that is not a number");
            tv[i] = t[i].get<double>();
            rv[i] = r[i].get<double>();
        }
        for (std::size_t i = 0; i < 3; ++i)
            if (!std::isfinite(tv[i]) || !std::isfinite(rv[i])) {
                update.outcome = TemplateUpdate::Outcome::NotFinite;
                return update;
            }
        json document = parseText(paramsText);
        if (document.is_discarded()) throw std::runtime_error("parameter text is not JSON");
        const std::string name = templateName.toStdString();
        // Each level is tested before it is indexed, because operator[] on a non-const json object
        // inserts a null for a missing key.
        if (name.empty() || !document.is_object() || !document.contains("templates") ||
            !document["templates"].is_object() || !document["templates"].contains(name) ||
            !document["templates"][name].is_object()) {
            update.outcome = TemplateUpdate::Outcome::NoTemplate;
            return update;
        }
        json &entry = document["templates"][name];
        // Other members of an existing "transf" survive; anything that is not an object is
        // replaced, since it could not be indexed by name.
        if (!entry.contains("transf") || !entry["transf"].is_object()) entry["transf"] = json::object();
        entry["transf"]["R"] = json::array({rv[0], rv[1], rv[2]});
        entry["transf"]["t"] = json::array({tv[0], tv[1], tv[2]});
        document["active_template"] = name;
        // With the replace handler, invalid UTF-8 becomes a replacement character instead of
        // making dump throw.
        update.document = QByteArray::fromStdString(document.dump(2, ' ', false, json::error_handler_t::replace));
        update.outcome = TemplateUpdate::Outcome::Applied;
    } catch (const std::exception &e) {
        update.outcome = TemplateUpdate::Outcome::Failed;
        update.error = QString::fromUtf8(e.what());
    }
    return update;
}

} // namespace rq6handeye
