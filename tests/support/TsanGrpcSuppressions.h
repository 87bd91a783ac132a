#pragma once

// ThreadSanitizer suppressions for the uninstrumented gRPC, abseil and GDAL of Debian, shared by the tests' own
// __tsan_default_suppressions. Function names are anchored: our own templates mention gRPC types in their arguments.
// OpenNI2, loaded with PCL's I/O library, unlocks a mutex it has already destroyed when the program ends (also in a
// program that only lists its tests); that is its own affair and no thread of ours takes part.
#define RQ6_TSAN_GRPC_SUPPRESSIONS                                                                                    \
    "race:^grpc::\n"                                                                                                  \
    "race:^grpc_\n"                                                                                                   \
    "race:^absl::\n"                                                                                                  \
    "race:libgrpc.so\n"                                                                                               \
    "race:libgrpc++.so\n"                                                                                             \
    "race:libgpr.so\n"                                                                                                \
    "race:libupb.so\n"                                                                                                \
    "race:libabsl_\n"                                                                                                 \
    "called_from_lib:libgrpc.so\n"                                                                                    \
    "called_from_lib:libgpr.so\n"                                                                                     \
    "deadlock:libgdal.so\n"                                                                                           \
    "mutex:libOpenNI2.so\n"
