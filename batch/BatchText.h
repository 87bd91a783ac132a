#pragma once

#include "app/i18n/LanguageManager.h"

#include <QString>

namespace rq6batch {

// A text of the batch tool in the interface language. The runs compose their log lines, table rows and summaries
// on worker threads with values filled in, so the translation has to come before the values; the tree walk of the
// dialog only finds texts that are still whole.
inline QString batchText(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }

} // namespace rq6batch
