// The precompiled headers are made from this unit; see cmake/Precompiled.cmake.
int main() { return 0; }
