// Imports a library that is not beside it, so that Wine's loader ends it
// before its first line: what scripts/wine-test must then explain.
#include <windows.h>

extern "C" __declspec(dllimport) int AbsentValue();

int main() { return AbsentValue(); }
