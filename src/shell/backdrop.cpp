#include "src/shell/backdrop.h"

#include "src/platform/wide.h"
#include "src/shell/dpi.h"
#include "src/shell/install.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"

static const char kClassName[] = "SetupWClass";
static const WPARAM kStartCommand = 100;
static const int kIconResource = 300;

// Set by the window's first position change (its showing); every later
// move or resize is turned into a no-op.
static int positionLocked;

// Set once the installation is done and only the cleanup is left.
static int cleanupPending;

// Heights given in pixels at 96 DPI: 27 and 13.5 points.
static HFONT MakeFont(int height, int weight) {
  return CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, VARIABLE_PITCH | FF_ROMAN,
                     "Times New Roman");
}

static void DrawLine(HDC dc, const char* text, int left, int top, int right, int bottom,
                     UINT format) {
  RECT box = {left, top, right, bottom};
  DrawTextIn(dc, text, &box, format);
}

void PaintBackdrop(HDC dc, int width, int height, int dpi) {
  int band = height / 220;
  if (band < 1) band = 1;
  int blue = 255;
  for (int y = 0; y < height; y += band) {
    RECT strip = {0, y, width, y + band};
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, blue));
    FillRect(dc, &strip, brush);
    DeleteObject(brush);
    if (blue > 0) --blue;
  }

  HFONT large = MakeFont(AtDpi(36, dpi), FW_BOLD);
  HGDIOBJ keptFont = SelectObject(dc, large);
  SetBkMode(dc, TRANSPARENT);
  COLORREF keptColour = SetTextColor(dc, RGB(128, 0, 0));
  // Dark red first, then white 4 pixels up and 2 to the left: the shadow.
  int nameTop = AtDpi(330, dpi), nameBottom = AtDpi(380, dpi);
  DrawLine(dc, setupState.appName, 0, nameTop, width, nameBottom, DT_CENTER);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawLine(dc, setupState.appName, 0, nameTop - AtDpi(4, dpi), width - AtDpi(4, dpi), nameBottom,
           DT_CENTER);

  HFONT small = MakeFont(AtDpi(18, dpi), 0);
  SelectObject(dc, small);
  DeleteObject(large);
  DrawLine(dc, setupState.appBy, AtDpi(20, dpi), height - AtDpi(30, dpi), width,
           height - AtDpi(10, dpi), 0);

  SelectObject(dc, keptFont);
  DeleteObject(small);
  SetTextColor(dc, keptColour);
}

static LRESULT CALLBACK BackdropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Posted, so the loop delivers it before the first paint.
      PostMessageA(window, WM_COMMAND, kStartCommand, 0);
      return 0;
    case WM_PAINT: {
      // Drawn through the window's own device context, not the paint one,
      // so every paint covers the whole client area, not just the update
      // region.
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      HDC dc = GetDC(window);
      PaintBackdrop(dc, client.right, client.bottom, WindowDpi(window));
      ReleaseDC(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case kDpiChanged:
      // Its monitor's scale changed: the window keeps covering the screen
      // (its pixels stay), and the texts are drawn again at the new size.
      InvalidateRect(window, 0, FALSE);
      return 0;
    case WM_WINDOWPOSCHANGING:
      // The first change is the showing at creation; after it, the window
      // keeps its place and size against maximising and dragging.
      if (positionLocked) {
        ((WINDOWPOS*)lParam)->flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOOWNERZORDER;
      }
      positionLocked = 1;
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) != kStartCommand) break;
      // A start command that comes again leaves the cleanup as it was.
      if (OnStartCommand(window)) cleanupPending = 1;
      return 0;
    case WM_CLOSE:
      // Alt+F4 or the close command never ends setup half-way: ignored
      // while a dialog or the installation runs, and once only the cleanup
      // is left, it is done first.
      if (!cleanupPending) return 0;
      [[fallthrough]];
    case WM_TIMER:
      OnCleanupTimer(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefaultProc(window, message, wParam, lParam);
}

static int RegisterBackdropClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {CS_HREDRAW | CS_VREDRAW,
                           BackdropProc,
                           0,
                           0,
                           instance,
                           LoadIconA(instance, MAKEINTRESOURCEA(kIconResource)),
                           LoadCursorA(0, (LPCSTR)IDC_ARROW),
                           (HBRUSH)GetStockObject(LTGRAY_BRUSH),
                           0,
                           kClassName};
  return RegisterWindowClass(&windowClass) != 0;
}

static int CreateBackdropWindow(HINSTANCE instance) {
  return MakeTopWindow(kClassName, "VLSetup", WS_VISIBLE, GetSystemMetrics(SM_CXSCREEN),
                       GetSystemMetrics(SM_CYSCREEN), instance) != 0;
}

int RunBackdrop(HINSTANCE instance) {
  // A silent run shows no window at all, this one neither: the install
  // sequence runs at once, and the calls on its window do nothing.
  if (runMode == kRunSilent) return OnStartCommand(0);
  if (!RegisterBackdropClass(instance) || !CreateBackdropWindow(instance)) return 0;
  MSG message;
  BOOL got;
  // GetMessageA gives -1 only for bad arguments; stop on it rather than spin.
  while ((got = GetMessageA(&message, 0, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return got == 0 ? (int)message.wParam : 0;
}
