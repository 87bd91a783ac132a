#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace rq6batch {

// One replacement request: which key gets which value in which algorithm's documents.
struct ParameterReplacement {
    QString key;
    nlohmann::json value;
    QString valueText;      // compact JSON of value
    int algorithmType = -1; // -1: every algorithm
};

// One replaced member of a document.
struct ParameterMatch {
    QString pointer; // JSON pointer of the member
    QString oldValue;
    QString newValue;
};

// One algorithm parameter document of one camera group that a replacement changes.
struct ParameterChange {
    int targetIndex = -1;
    QString centerLabel;
    std::string centerHost;
    quint16 centerPort = 50051;
    QString virtualCameraId;
    QString virtualCameraName;
    std::string cameraHost;
    quint16 cameraPort = 0;
    int algorithmType = 0;
    std::string originalJson; // as read from the center, byte for byte
    std::string updatedJson;  // after the replacement, two-space indented
    int matchCount = 0;
    std::vector<ParameterMatch> matches; // the first kMaxListedMatches, in walk order
};

constexpr int kMaxListedMatches = 250;

// The text of an algorithm type in the algorithm list.
QString batchAlgorithmLabel(int type);

// Compact JSON without blanks, non-ASCII characters as they are.
std::string compactJson(const nlohmann::json &value);
std::string indentedJson(const nlohmann::json &value);

// JSON as typed, else the whole text as a string; blanks alone give the empty string.
void parseReplacementValue(const QString &text, nlohmann::json &value, QString &valueText);
// The kind's name as the value preview shows it.
QString replacementKindName(const nlohmann::json &value);

// RFC 6901: "~" becomes "~0", then "/" becomes "~1".
QString escapePointerToken(const std::string &name);
// Numbers compare by value (integers exactly, others within a relative 1e-6); kinds never mix.
bool jsonValuesEquivalent(const nlohmann::json &a, const nlohmann::json &b);
// A strict parse that accepts only an object or an array.
bool parseJsonContainer(const std::string &text, nlohmann::json &value);
// Replaces every member named key whose value differs from the replacement, at any depth, without descending into
// a matched member. count goes on past the listed matches.
void replaceKeyRecursive(nlohmann::json &node, const std::string &key, const nlohmann::json &replacement,
                         const QString &pointer, int &count, std::vector<ParameterMatch> *matches);

} // namespace rq6batch
