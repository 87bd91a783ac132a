// The test programs' share of the precompiled headers: GoogleTest and the standard library.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
