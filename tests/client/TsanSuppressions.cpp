// Suppressions for ThreadSanitizer builds of the client tests (RQ6_SANITIZE=thread).
//
// Debian's gRPC, protobuf and abseil libraries are not built with the sanitizer: they hand messages and buffers
// between threads through their own completion queues, which the sanitizer cannot see, so the parts of gRPC that are
// compiled inline into our code look unsynchronised. Reports with a gRPC or abseil frame are therefore dropped; a race
// between two of our own threads has no such frame and is still reported. GDAL (pulled in by OpenCV in the fake
// center) takes its global locks in both orders during start-up, which is its own affair.

#include "support/TsanGrpcSuppressions.h"

extern "C" const char *__tsan_default_suppressions() {
    return RQ6_TSAN_GRPC_SUPPRESSIONS;
}
