// Process entry point of the stub: there is no C runtime to call WinMain,
// so this does the little it would do.
#include <windows.h>

#include "src/shell/libraries.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

extern "C" void WINAPI StubStart() {
  RestrictLibrarySearch();
  char* p = GetCommandLineA();
  // Skip the program's own name, quoted or not, and the blanks after it;
  // quotes further on belong to the text.
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  ExitProcess((UINT)WinMain(GetModuleHandleA(0), 0, p, SW_SHOWDEFAULT));
}
