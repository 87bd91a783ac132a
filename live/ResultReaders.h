#pragma once

// Readers of the result documents that the algorithms of a camera group send. The centers wrap a result in
// different ways and each algorithm lays it out differently; these functions find the document, read it leniently
// and never throw: a text that does not parse is an unparsed value (nlohmann's discarded value), a value of the
// wrong kind is passed over, and non-finite numbers are never taken as measurements.

#include "client/GrpcTypes.h"
#include "outside/OutsideJson.h"

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rq6ui {

using json = nlohmann::json;

// Documents nested deeper than this are read as unparsed: writing or comparing such a value recurses once per
// level, and no center sends anything close. The client's one limit for outside JSON.
constexpr int kMaxResultNesting = rq6outside::kMaxJsonNesting;

// The client's one outside-JSON parse (rq6outside::parseJson): no exceptions, no comments; unparsed (is_discarded)
// for bad text, a NUL byte or too deep a nesting.
inline json parseResultJson(std::string_view text) { return rq6outside::parseJson(text); }
// Compact JSON with non-ASCII characters as UTF-8; bytes that are not UTF-8 are replaced, never thrown on.
std::string compactJson(const json &value);

json resultArrayOf(std::string_view text);
json volumeResultDocumentOf(std::string_view text);

// A return code as a center sent it. Only a number that is exactly 0 is success; any other number is a failure that
// keeps its own JSON text, so that a code beyond every integer type is shown as sent and never wraps into 0 or into
// another code.
class ResultCode {
public:
    ResultCode() = default;
    // The typed record's own code (an int32 on the wire), exact as it is.
    ResultCode(int code) : sent(code == 0 ? QString() : QString::number(code)) {}
    // A JSON number; any other kind gives success, as an absent code does.
    static ResultCode fromJson(const json &number);
    bool failed() const { return !sent.isEmpty(); }
    QString text() const { return failed() ? sent : QStringLiteral("0"); }
    friend bool operator==(const ResultCode &a, const ResultCode &b) { return a.sent == b.sent; }
    friend bool operator!=(const ResultCode &a, const ResultCode &b) { return a.sent != b.sent; }

private:
    QString sent; // empty for success
};

struct ResultHeader {
    ResultCode ret_code;
    QString error_text;
    bool unusable = false;
};
ResultHeader resultHeaderOf(const algPlatform::GrpcTypes::AlgoResult &record, const json &document);

struct VolumeResultBox {
    double length = 0, width = 0, height = 0;
    double center_x = 0, center_y = 0, center_z = 0;
    double angle = 0;
    double volume = 0;
    double real_volume = 0;
    bool has_size = false, has_center = false, has_angle = false, has_volume = false, has_real_volume = false;
};

struct VolumeResultRegion {
    QString name;
    ResultCode ret_code;
    int count = 0;
    std::vector<VolumeResultBox> boxes;
};

struct VolumeResult {
    bool valid = false;
    ResultCode ret_code;
    QString error_text;
    std::vector<VolumeResultRegion> regions;
};

VolumeResult parseVolumeResult(std::string_view text, const ResultCode &retCode, const std::string &errorText);
VolumeResultRegion parseVolumeRegion(const QString &name, const json &value);
VolumeResultBox parseVolumeBox(const json &value);
const json *boxArrayOf(const json &object);
bool hasBoxArray(const json &value);
bool isVolumeRegionMap(const json &value);

// Slot status codes: 0 empty, 1 occupied, 2 category mismatch, 3 misaligned, 4 out of bounds; negative as sent.
struct StorageSlotResult {
    QHash<QString, int> codes;
    QHash<QString, std::string> statusJson;
    QHash<QString, double> coverage;
};
StorageSlotResult readStorageSlotResult(const json &document);
json stockSlotStatusObject(int statusCode, const json &coverage, int rule);

bool isResultMetaKey(std::string_view key);
bool isSlotStatusEntry(const std::string &key, const json &value);
bool slotStatusValue(const json &value, int &out);
// A JSON integer that fits an int; anything else, a number beyond int included, gives `fallback`.
int intValueOr(const json &object, const char *key, int fallback);
std::optional<std::string> stripKeySuffix(const std::string &key, std::string_view suffix);
bool numericStringLess(const QString &a, const QString &b);
bool firstFiniteNumberOf(const json &object, std::initializer_list<const char *> keys, double &out);
bool arrayNumberAt(const json &array, std::size_t index, double &out);

} // namespace rq6ui
