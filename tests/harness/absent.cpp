// A library that the loader-failure test keeps away from the program that
// needs it.
#include <windows.h>

extern "C" __declspec(dllexport) int AbsentValue() { return 7; }
