#include "protocols/ProtocolJson.h"

namespace rq6protocols {

namespace {

// Walks the text without building anything and stops at the first level past the limit.
class DepthCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool enter() { return ++depth_ <= kMaxProtocolJsonDepth; }
    bool leave()
    {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

} // namespace

bool parseProtocolJson(const std::string &text, nlohmann::json &value)
{
    DepthCheck check;
    if (!nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true))
        return false;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return false;
    value = std::move(parsed);
    return true;
}

std::string dumpProtocolJson(const nlohmann::json &value, int indent)
{
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace rq6protocols
