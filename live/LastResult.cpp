#include "live/LastResult.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

namespace rq6ui {

void LastResult::arrived(const QDateTime &at) {
    const bool was = isStale;
    received = at;
    isStale = false;
    if (was) emit changed();
}

void LastResult::connectionLost() {
    if (isStale || !received.isValid()) return;
    isStale = true;
    emit changed();
}

void LastResult::forget() {
    const bool was = isStale;
    received = QDateTime();
    isStale = false;
    if (was) emit changed();
}

void LastResult::confirmed() {
    if (!isStale) return;
    isStale = false;
    emit changed();
}

QString LastResult::markText() const {
    return fillPlaceholders(LanguageManager::translate(mark), {received.toString(QStringLiteral("HH:mm:ss"))});
}

LastResultNotice::LastResultNotice(const LastResult *followed, QWidget *parent) : QLabel(parent), state(followed) {
    setObjectName(QStringLiteral("lastResultNotice"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setProperty("role", "bannerWarn");
    // Built from the state in the current language: the tree translation must not take it as a source.
    setProperty("rq6_i18n_ignore", true);
    connect(state, &LastResult::changed, this, &LastResultNotice::follow);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, &LastResultNotice::follow);
    follow();
}

void LastResultNotice::follow() {
    const bool shown = state && state->stale();
    if (shown) setText(state->markText());
    setVisible(shown);
}

} // namespace rq6ui
