#pragma once

#include "protocols/ProtocolAliases.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

// The protocol configuration document of a center: two lists of entries, triggers (direction 0) and publishers
// (direction 1), in the stored shape that the center runs. Every function here is pure and reports a failure as
// false with one English message, leaving its input as it was.
namespace rq6protocols {

constexpr int kTriggerDirection = 0;
constexpr int kPublisherDirection = 1;

// An entry's effective transport, codec, listen port and the algorithm its codec family implies.
struct ProtocolTransportInfo {
    bool recognized = false;     // the entry belongs to a business codec family
    bool legacyType = false;     // its type is a family's combined name
    bool legacyName = false;     // its name is a family's combined name
    bool codecCanonical = false; // its codec matched a family and was replaced by the canonical id
    std::string transport;
    std::string codec;
    int listenPort = 9000;
    int algorithmType = 0;
};

// Members that belong at entry level, and those that belong inside `options`, per direction.
const std::set<std::string> &entryKeys(int direction);
const std::set<std::string> &optionKeys(int direction);

// Checks and normalises a whole document into the stored shape.
bool normalizeConfigRoot(nlohmann::json &root, std::string &error);
// The list and entry migration of the normaliser, without checks; a non-object is left alone.
void normalizeCollections(nlohmann::json &document);
// Migration of one entry from its older shapes; a non-object is left alone.
void normalizeEntry(nlohmann::json &entry, int direction);
bool validateEntry(const nlohmann::json &entry, int direction, std::string &error);
bool requireStringField(const nlohmann::json &entry, const std::string &key, bool required, std::string &error);
ProtocolTransportInfo resolveTransport(const nlohmann::json &entry);
// Whether a listen host stands for every local address (exact spelling).
bool isWildcardHost(const QString &host);

} // namespace rq6protocols
