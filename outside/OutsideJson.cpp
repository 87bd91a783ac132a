/*
 * Screens outside text in one flat scan before nlohmann-json builds anything from it, then parses
 * what passes. Both parseJson overloads apply the same two refusals and differ in how a failure is
 * reported. textNesting counts brackets in raw text, while valueNesting measures a value already
 * built.
 */
#include "outside/OutsideJson.h"

#include <algorithm>

namespace rq6outside {

namespace {

using nlohmann::json;

json discarded() { return json(json::value_t::discarded); }

// The refusals that come before the JSON library sees the text; empty when there is none.
std::string refusalOf(std::string_view text, int maxNesting) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        return "[json.exception.parse_error.101] parse error at byte " + std::to_string(nul + 1) +
               ": syntax error: NUL byte inside the text";
    if (textNesting(text, maxNesting) > maxNesting)
        return "[json.exception.parse_error.101] parse error: nesting deeper than " + std::to_string(maxNesting) +
               " levels";
    return {};
}

} // namespace

// Brackets inside string literals do not count, so ["[["] nests one level. Only depth is tracked:
// a mismatched pair such as "[}" passes here and is left to the parser.
int textNesting(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escaped quote must not end the string, or brackets after it would be counted. The
            // flag lasts one character, so in "\\" the second backslash is consumed and the quote
            // closes the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') {
            // A closing bracket too many makes the text invalid; the parser refuses it, the count stays sound.
            if (depth > 0) --depth;
        }
    }
    return deepest;
}

int valueNesting(const json &value) {
    if (!value.is_structured()) return 0;
    int deepest = 0;
    // An empty array or object skips this loop and still counts as one level. The recursion goes
    // as deep as the value itself.
    for (const json &member : value) deepest = std::max(deepest, valueNesting(member));
    return deepest + 1;
}

json parseJson(std::string_view text, int maxNesting) {
    if (text.find('\0') != std::string_view::npos || textNesting(text, maxNesting) > maxNesting) return discarded();
    // With exceptions switched off, a syntax error comes back as a discarded value, the same
    // answer as the refusals above.
    return json::parse(text.begin(), text.end(), nullptr, false, false);
}

json parseJson(std::string_view text, std::string &error, int maxNesting) {
    error = refusalOf(text, maxNesting);
    if (!error.empty()) return discarded();
    try {
        // Exceptions are on here because the library's message is available only through the
        // thrown error.
        return json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const json::exception &e) {
        error = e.what();
    }
    return discarded();
}

std::string writeJson(const json &value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

} // namespace rq6outside
