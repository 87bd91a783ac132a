#pragma once

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"

#include <QString>

#include <string>

namespace rq6batch {

// A text of the batch tool in the interface language. The runs compose their log lines, table rows and summaries
// on worker threads with values filled in, so the translation has to come before the values; the tree walk of the
// dialog only finds texts that are still whole.
inline QString batchText(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }
// The same for a counted text: its source holds "%n", shown in the plural form the language uses for `count`.
inline QString batchCountedText(const char *source, int count) {
    return translatePlural(QString::fromUtf8(source), count);
}
// What a center or the network said (a failure, a state word) in the interface language where the client knows the
// text (localizeBackendError), else as it came; "?" when nothing was said.
// A timeout is told by what was `awaited`: a scan's read that went unanswered started nothing on the center.
// A version or state the center did not send.
inline QString orUnknown(const std::string &text) {
    return text.empty() ? QStringLiteral("?") : QString::fromStdString(text);
}

inline QString centerText(const std::string &text, Awaited awaited) {
    return text.empty() ? QStringLiteral("?") : localizeBackendError(QString::fromStdString(text), awaited);
}

// What a center or the network said, raw, for a row's tool tip when centerText put it in other words; else empty.
inline QString centerTextDetail(const std::string &text, Awaited awaited) {
    const QString raw = QString::fromStdString(text);
    return failureToolTip(raw, centerText(text, awaited));
}

} // namespace rq6batch
