// Suppressions for ThreadSanitizer builds of the batch dialog tests (RQ6_SANITIZE=thread).
//
// Besides the uninstrumented gRPC and abseil (see tests/client/TsanSuppressions.cpp, whose reasons hold here too),
// Debian's Qt is not built with the sanitizer: a closure queued from a run's thread reaches the window's thread
// through Qt's event queue, whose futex-based locks the sanitizer cannot see, so the closure object looks written by
// one thread and read by another without synchronisation. Reports through that hand-off are dropped; the run's own
// threads (pool, counters, per-target work) are checked without these suppressions by test_batch_run and
// test_batch_centers.

#include "support/TsanGrpcSuppressions.h"

extern "C" const char *__tsan_default_suppressions() {
    return RQ6_TSAN_GRPC_SUPPRESSIONS "race:QtPrivate::QFunctorSlotObject\n"
                                      "race:QMetaObject::invokeMethod\n"
                                      "race:libQt5Core.so\n"
                                      "race:libQt5Gui.so\n"
                                      "race:libQt5Widgets.so\n"
                                      "deadlock:libQt5Core.so\n";
}
