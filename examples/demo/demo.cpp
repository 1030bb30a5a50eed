// The example product's program: one message box.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MessageBoxA(nullptr, "Demo 1.0 is installed and running.", "Demo", MB_OK | MB_ICONINFORMATION);
  return 0;
}
