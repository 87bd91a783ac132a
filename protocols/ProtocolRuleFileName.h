#pragma once

#include <QString>

namespace rq6protocols {

// A rule file name that a center may be asked to write, rename or delete: at most 128 characters, ASCII letters,
// digits, "_" and "-" followed by ".json" (lower case), not starting with "_". Anything else could name a path
// outside the center's rule folder or a file the center keeps for itself.
bool isValidProtocolRuleFileName(const QString &name);

// The banner and error text for a refused name ("%1" is the name).
QString invalidProtocolRuleFileNameText();

} // namespace rq6protocols
