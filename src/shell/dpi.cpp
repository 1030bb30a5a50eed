#include "src/shell/dpi.h"

#include "src/shell/state.h"
#include "src/wizard/ids.h"

typedef UINT(WINAPI* GetDpiForWindowCall)(HWND window);
typedef BOOL(WINAPI* IsProcessDpiAwareCall)();

int WindowDpi(HWND window) {
  // Looked up: Windows 10 has the first, Vista the second, the older
  // systems neither.
  HMODULE user = GetModuleHandleA("user32.dll");
  GetDpiForWindowCall forWindow = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
  UINT dpi = forWindow && window ? forWindow(window) : 0;
  if (dpi) return (int)dpi;
  IsProcessDpiAwareCall aware = reinterpret_cast<IsProcessDpiAwareCall>(
      reinterpret_cast<void*>(GetProcAddress(user, "IsProcessDPIAware")));
  if (!aware || !aware()) return kBaseDpi;
  HDC screen = GetDC(0);
  int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(0, screen);
  return systemDpi > 0 ? systemDpi : kBaseDpi;
}

int AtDpi(int length, int dpi) { return MulDiv(length, dpi, kBaseDpi); }

void ShowIconAtDpi(HWND dialog, int id) {
  // One icon for each size asked, loaded once: every page and the licence
  // dialog show the same one, and a size left behind by a move to another
  // monitor is kept for a move back.
  static HICON icons[4];
  static int sizes[4];
  int size = AtDpi(32, WindowDpi(dialog));
  HICON icon = 0;
  unsigned slot = 0;
  for (; slot < 4 && sizes[slot]; ++slot) {
    if (sizes[slot] == size) icon = icons[slot];
  }
  if (!icon) {
    icon = (HICON)LoadImageA(setupState.instance, MAKEINTRESOURCEA(ICON_SETUP), IMAGE_ICON, size,
                             size, 0);
    if (!icon) return;
    if (slot < 4) {
      icons[slot] = icon;
      sizes[slot] = size;
    }
  }
  SendDlgItemMessageA(dialog, id, STM_SETICON, (WPARAM)icon, 0);
}
