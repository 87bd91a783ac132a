// The precompiled headers are made from this empty unit; see cmake/Precompiled.cmake.
