#include "src/shell/progress.h"

#include <commctrl.h>

#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/shell/state.h"
#include "src/wizard/ids.h"

// The bar and the file's name are drawn, and pending messages handled, at
// most this often: often enough that the system never takes setup for
// hung, a sent message is answered at once and the bar moves smoothly,
// seldom enough to cost little. Under Wine a turn costs about a
// millisecond; a turn for each small file, or every 10 ms, cost more than
// the files themselves.
static const DWORD kTurnInterval = 50;

// The old bar keeps its range in 16 bits; the byte counts are shifted
// into it.
static const uint64_t kBarRange = 0x7FFF;

static HWND progressWindow;
// Added to by the decoding threads.
static uint64_t bytesDone;
static int barShift;
static DWORD lastTurn;
// The file to name at the next turn, copied: the caller's path lives in a
// job record that may be reused, or freed with its block, before then.
static char latest[TextRoom(MAX_PATH)];

static INT_PTR CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Handles what is queued for the thread's windows: paints, the backdrop's
// position lock and ignored close, and messages sent from elsewhere. A
// quit request is put back for the program's own loop.
static void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage((int)message.wParam);
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void ShowProgress(HWND owner) {
  progressWindow = MakeDialog(setupState.instance, DLG_PROGRESS, owner, ProgressProc);
  if (!progressWindow) return;
  bytesDone = 0;
  // The product name has been held to 125 characters.
  char title[TextRoom(kTextCapacity)];
  wsprintfA(title, "Installing %s", setupState.appName);
  SetWindowTextOf(progressWindow, title);
  PumpMessages();
}

void ProgressRange(uint64_t total) {
  if (!progressWindow) return;
  while ((total >> barShift) > kBarRange) ++barShift;
  // An empty range would leave the bar nothing to divide by.
  UINT range = (UINT)(total >> barShift);
  SendDlgItemMessageA(progressWindow, IDC_PROGRESS_BAR, PBM_SETRANGE, 0,
                      MAKELPARAM(0, range ? range : 1));
}

void ProgressFile(const char* path) {
  if (!progressWindow) return;
  CopyText(latest, MAX_PATH, path);
  ProgressTick(kTickWhenDue);
}

void ProgressBytes(int64_t size) { __atomic_fetch_add(&bytesDone, size, __ATOMIC_RELAXED); }

void ProgressTick(TickWhen when) {
  DWORD tick = GetTickCount();
  if (!progressWindow || (when == kTickWhenDue && tick - lastTurn < kTurnInterval)) return;
  lastTurn = tick;
  SendDlgItemMessageA(progressWindow, IDC_PROGRESS_BAR, PBM_SETPOS,
                      (WPARAM)(__atomic_load_n(&bytesDone, __ATOMIC_RELAXED) >> barShift), 0);
  if (latest[0]) SetItemText(progressWindow, IDC_PROGRESS_FILE, latest);
  latest[0] = 0;
  PumpMessages();
}

void HideProgress() {
  DestroyWindow(progressWindow);
  progressWindow = 0;
}
