#pragma once

#include "client/CenterTypes.h"
#include "protocols/ProtocolOptionField.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

// What the client knows of protocols by itself, for when the center's own catalogue is missing or silent: the
// templates new entries start from, the algorithm table, and the option fields of codecs and transports.
namespace rq6protocols {

struct ProtocolTemplate {
    std::string id;
    int direction = 0; // 0 trigger, 1 publisher
    std::string title;
    std::string description;
    std::string defaultName;
    std::string type;
    std::string host; // listen host of a trigger, destination of a publisher
    int port = 0;
    int timeoutMs = 0;
    std::string defaultTarget; // triggers only
    nlohmann::json options;    // an object for triggers, null for publishers
};

struct BuiltinAlgorithm {
    int type = 0;
    QString key;
    QString label; // source text
};

// The peer that the NDC trigger template talks to until the user enters the real one.
constexpr const char *kDefaultNdcHost = "192.168.1.100";

const std::vector<ProtocolTemplate> &builtinTemplates();
const std::vector<BuiltinAlgorithm> &builtinAlgorithms();

nlohmann::json entryFromTemplate(const ProtocolTemplate &source, const std::string &name,
                                 const std::vector<ProtocolOptionField> &fields);
// Defaults of the required fields.
nlohmann::json optionDefaults(const std::vector<ProtocolOptionField> &fields);
// The options without the fields' keys and the further keys.
nlohmann::json optionsOutsideSchema(const nlohmann::json &options, const std::vector<ProtocolOptionField> &fields,
                                    const std::set<std::string> &keys);
// The options without the keys that only the previous fields have.
nlohmann::json retargetOptions(const nlohmann::json &options, const std::vector<ProtocolOptionField> &previous,
                               const std::vector<ProtocolOptionField> &next);

// Built-in option fields by canonical codec id and by canonical transport type (exact), possibly none.
std::vector<algPlatform::GrpcTypes::ProtocolConfigFieldInfo> codecOptionFields(const QString &codec);
std::vector<algPlatform::GrpcTypes::ProtocolConfigFieldInfo> transportOptionFields(const QString &transport);

} // namespace rq6protocols
