#pragma once

#include <QString>

namespace rq6ui {

// Texts from a center or a file (names, descriptions, state texts, errors) never render as rich text in a tool tip or
// a message: text that Qt would take for markup is escaped, any other text is returned as it is.
QString plainToolTip(const QString &text);

} // namespace rq6ui
