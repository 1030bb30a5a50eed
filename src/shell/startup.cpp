// Process entry point of the stub: there is no C runtime to call WinMain,
// so this does the little it would do.
#include <windows.h>

#include "src/platform/wide.h"
#include "src/shell/libraries.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

extern "C" void WINAPI StubStart() {
  RestrictLibrarySearch();
  ChooseTextCalls();
  ExitProcess((UINT)WinMain(GetModuleHandleA(0), 0, CommandLineTail(), SW_SHOWDEFAULT));
}
