#pragma once

#include <QString>
#include <QStringList>

// Fills the place markers %1 .. %99 of a (translated) text with arguments in one pass: the lowest-numbered marker
// present takes the first argument, the next one the second, and so on, exactly as QString::arg would assign them.
// Unlike a chain of arg() calls, text that an argument brings in is never scanned again, so an argument that itself
// holds "%1" (a file name, a center's message) is inserted as it stands. Markers without an argument stay in the
// text; arguments without a marker are left out.
QString fillPlaceholders(const QString &text, const QStringList &arguments);
