#pragma once

#include "outside/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <string>

namespace rq6protocols {

// Deepest nesting of arrays and objects that a protocol text may have: the client's one limit. The JSON library
// copies and writes values recursively, so a deeper text from a center would overflow the stack at its first copy.
// The normaliser refuses a document whose stored shape would nest deeper, so that what is saved reads back.
constexpr int kMaxProtocolJsonDepth = rq6outside::kMaxJsonNesting;

// Every protocol JSON text the client reads (configuration, rule files, option texts) through the client's one
// outside-JSON parse. Never throws. Invalid JSON, trailing content, a NUL byte and nesting deeper than
// kMaxProtocolJsonDepth give false and leave `value` unchanged.
bool parseProtocolJson(const std::string &text, nlohmann::json &value);

// Compact text of a value; invalid UTF-8 in a string is replaced instead of throwing.
std::string dumpProtocolJson(const nlohmann::json &value, int indent = -1);

} // namespace rq6protocols
