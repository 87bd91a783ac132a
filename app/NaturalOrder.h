#pragma once

#include <QString>

namespace rq6ui {

// Digit-aware order of two texts, so that slot "A2" sorts before "A10": runs of digits compare as numbers (leading
// zeros skipped), everything else by UTF-16 code unit. Texts that compare equal that way ("A02", "A2") are ordered
// by length, then as plain text, so the order stays strict.
bool naturalLessThan(const QString &a, const QString &b);

} // namespace rq6ui
