#pragma once

// The one JSON parse of the client for every text that comes from outside the program: center replies, files,
// editor texts. nlohmann-json copies, compares and writes values recursively, so a text of a few hundred
// kilobytes of brackets would overflow the stack at its first copy; and its reader takes a NUL byte for the end of
// the text, so that "{}\0anything" would pass as "{}". Both are refused here, before anything is built.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace rq6outside {

// Deepest nesting of arrays and objects a text may have: "[]" is one level, "[[]]" two. No document of a center,
// a preset or a calibration is anywhere near it.
constexpr int kMaxJsonNesting = 128;

// Strict JSON (no comments, nothing after the value). Invalid text, a NUL byte anywhere and nesting deeper than
// `maxNesting` give a discarded value (is_discarded()); never throws.
nlohmann::json parseJson(std::string_view text, int maxNesting = kMaxJsonNesting);
// The same, with the reason of a refusal in `error` (the JSON library's own message for a syntax error); `error`
// is cleared on success.
nlohmann::json parseJson(std::string_view text, std::string &error, int maxNesting = kMaxJsonNesting);

// How deep a text nests, counted without parsing; counting stops one past `limit`.
int textNesting(std::string_view text, int limit = kMaxJsonNesting);
// How deep a value nests: 0 for a scalar, 1 for an array or object of scalars.
int valueNesting(const nlohmann::json &value);

// Compact (indent -1) or indented text of a value; bytes that are not UTF-8 are replaced, never thrown on.
std::string writeJson(const nlohmann::json &value, int indent = -1);

} // namespace rq6outside
