#pragma once

// What the walks in every language share, with the main window or without it: waiting on the event loop for a
// condition, and the translation files the program ships.

#include <QStringList>

#include <functional>

namespace rq6test {

// Runs the event loop until `done` holds; false when `timeoutMs` passed first.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000);

// The translation files the program ships (i18n/*.json), in name order.
QStringList shippedTranslationFiles();

} // namespace rq6test
