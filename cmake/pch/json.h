// nlohmann-json, for the families whose sources include it (see cmake/Precompiled.cmake).
#include <nlohmann/json.hpp>
