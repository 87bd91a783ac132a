#pragma once

#include <string>

namespace rq6ui {

// The program's one version text: base version, a dot, the build number, an empty suffix and the build tag in
// parentheses ("V3.1.2.260929 (qpr_0.2.1_testui)"). The "--version" answer, the application version and the top
// bar's label all come from here.
std::string versionString();

} // namespace rq6ui
