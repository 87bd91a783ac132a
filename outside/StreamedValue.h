#pragma once

// A value in Qt's QDataStream form (a settings store's "@Variant(...)" and "@DateTime(...)"), checked before Qt's
// stream reads it. Qt's reader believes every count it meets: a list that claims 2^31-1 elements has room reserved
// for all of them before the first is read, and the reserve throws std::bad_alloc (or takes the memory). A count is
// only believed here when the bytes behind it can hold that many elements.
//
// Plain C++ on purpose: the check knows the byte form, not Qt's types, so nothing of Qt runs on unchecked bytes.

#include <string_view>

namespace rq6outside {

// QDataStream::Version numbers the stores use: "@Variant(" is Qt 4.0's form, "@DateTime(" Qt 5.6's.
constexpr int kQtStream4_0 = 7;
constexpr int kQtStream5_6 = 17;

// Whether `bytes`, one QVariant as QDataStream of `streamVersion` writes it, may be handed to Qt's reader: every
// count (string and byte array lengths, the elements of lists, string lists and maps, nested too) fits in the bytes
// behind it, nesting stays within a few dozen levels, and each value's type is one whose form is known here (the
// types a settings store holds; any other, such as a user type, cannot be checked and is refused). Bytes that end
// inside a fixed-size field are accepted: Qt's reader stops there and reads every later count as 0.
bool streamedVariantFits(std::string_view bytes, int streamVersion);

} // namespace rq6outside
