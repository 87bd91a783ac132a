#pragma once

#include <string>

namespace rq6test {

struct FakeCenterState;

// A protocol configuration as a real center reports it: a capability catalogue in the client's own type and codec
// names, a document with older entry shapes and members the client does not know, and (with two or more groups)
// two camera groups that share one display name.
void installProtocolSample(FakeCenterState &state);
// The sample document on its own.
std::string protocolSampleDocument();

} // namespace rq6test
