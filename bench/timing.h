// Clock and message-box polling shared by the whole-install benchmarks
// that drive the stub under Wine.
#pragma once

#include <windows.h>

#include "tools/uidrive/winui.h"

namespace bench {

inline double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return double(count.QuadPart) / double(frequency.QuadPart);
}

// The shown message box of the process with the caption, polled finely: a
// wait in coarse steps would blur what is measured. Null when the process
// ends or the deadline (a Now() value) passes first.
inline HWND Box(const winui::Process& process, const char* caption, double deadline) {
  while (Now() < deadline) {
    for (HWND window : winui::TopWindows(process.id)) {
      if (winui::ClassName(window) == "#32770" && winui::WindowText(window) == caption) return window;
    }
    if (WaitForSingleObject(process.handle, 0) == WAIT_OBJECT_0) return nullptr;
    Sleep(2);
  }
  return nullptr;
}

}  // namespace bench
