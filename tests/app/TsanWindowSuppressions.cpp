// Suppressions for ThreadSanitizer builds of the whole-window tests (RQ6_SANITIZE=thread).
//
// Besides the uninstrumented gRPC and abseil (see tests/client/TsanSuppressions.cpp, whose reasons hold here too):
// the window's hand-overs through Qt (queued calls and signals, pool tasks) carry explicit happens-befores
// (app/QueuedCall.h, app/QueuedHandOver.h), but Debian's Qt keeps its thread pools' own books (the queue, the list of
// threads) and tears the pool threads down under its futex-based locks, which the sanitizer cannot see. Only reports
// inside that bookkeeping are dropped (its list growth has no frame of ours on either side); a race of the window's own
// threads has no such frame and is still reported.
// OpenCV's parallel loops (the point-cloud library's filters) run on Debian's TBB, which is not built with the
// sanitizer either: its workers hand tasks and free their memory under TBB's own spin locks, so the sanitizer sees the
// allocator calls TBB makes but none of the ordering around them. `called_from_lib` ignores only the calls TBB itself
// makes; our loop bodies run on TBB's threads but are our own frames and are still checked.

#include "support/TsanGrpcSuppressions.h"

extern "C" const char *__tsan_default_suppressions() {
    return RQ6_TSAN_GRPC_SUPPRESSIONS "race:QThreadPoolPrivate::reset\n"
                                      "race:QWaitCondition::~QWaitCondition\n"
                                      "race:QListData::realloc_grow\n"
                                      "called_from_lib:libtbb.so\n";
}
