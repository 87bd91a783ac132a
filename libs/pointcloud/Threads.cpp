/*
 * Keeps a per-thread flag that scopes set, saving the old value to restore on exit.
 */
#include "pointcloud/Threads.h"

namespace tarNel {

namespace {
thread_local bool serial = false;
} // namespace

SerialLoops::SerialLoops() : previous_(serial) {
    serial = true;
}

SerialLoops::~SerialLoops() {
    serial = previous_;
}

bool SerialLoops::active() {
    return serial;
}

} // namespace tarNel
