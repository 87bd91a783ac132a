#pragma once

// The parameter document and the parameter schema the fake center serves for each algorithm type, from
// fixtures/params/: keys the client does not know at every depth (nested, non-ASCII, 64-bit, 17-digit, null), the
// docking document's translation and transient keys, the volume regions. Empty for an unknown type.

#include <string>

namespace rq6test {

const std::string &fixtureParams(int algorithmType);
const std::string &fixtureSchema(int algorithmType);

} // namespace rq6test
