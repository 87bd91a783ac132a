/*
 * Passes protocol JSON text to the shared outside-JSON parser and writer, and hands a parsed value
 * out only once it is known to be valid.
 */
#include "protocols/ProtocolJson.h"

#include "outside/OutsideJson.h"

namespace rq6protocols {

bool parseProtocolJson(const std::string &text, nlohmann::json &value)
{
    nlohmann::json parsed = rq6outside::parseJson(text, kMaxProtocolJsonDepth);
    if (parsed.is_discarded())
        return false;
    value = std::move(parsed);
    return true;
}

std::string dumpProtocolJson(const nlohmann::json &value, int indent)
{
    return rq6outside::writeJson(value, indent);
}

} // namespace rq6protocols
