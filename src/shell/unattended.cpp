#include "src/shell/unattended.h"

RunMode runMode;
const char* dirSwitch;

int Say(HWND owner, const char* text, const char* caption, UINT flags) {
  if (runMode == kRunInteractive) return MessageBoxA(owner, text, caption, flags);
  UINT buttons = flags & MB_TYPEMASK;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return IDYES;
  if (buttons == MB_RETRYCANCEL) return IDCANCEL;
  return IDOK;
}
