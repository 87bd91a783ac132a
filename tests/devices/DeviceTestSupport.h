#pragma once
// One application object per device test program, with a private settings store and working folder.

#include <functional>

// Turns the event loop until `done` holds or `timeoutMs` passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000);
