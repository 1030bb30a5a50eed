#include "src/shell/progress.h"

#include <commctrl.h>

#include "src/archive/entry.h"
#include "src/archive/extract.h"
#include "src/shell/state.h"
#include "src/wizard/ids.h"

// Pending messages are handled at most this often: often enough that the
// system never takes setup for hung and a sent message is answered at
// once, seldom enough to cost the decoder nothing worth measuring.
static const DWORD kPumpInterval = 10;

// The old bar keeps its range in 16 bits; the byte counts are shifted
// into it.
static const uint64_t kBarRange = 0x7FFF;

static HWND progressWindow;
static uint64_t bytesDone;
static int barShift;
static DWORD lastPump;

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

// The unpacked sizes of the payload entries, read from the entry headers
// alone: past the script and the licence, each size field leads to the
// next entry. A header that is cut off or does not fit ends the walk.
static uint64_t PayloadTotal(int fileNum) {
  char own[kOwnPathCapacity];
  uint64_t total = 0;
  DWORD n = GetModuleFileNameA(setupState.instance, own, kOwnPathCapacity);
  if (n == 0 || n >= kOwnPathCapacity) return 0;
  HANDLE file = CreateFileA(own, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD fileSize = GetFileSize(file, 0);
  uint32_t cursor = kStubImageSize;
  for (int index = -2; index < fileNum; ++index) {
    uint8_t head[kNameOffset + 255 + 4];
    DWORD got = 0;
    SetFilePointer(file, (LONG)cursor, 0, FILE_BEGIN);
    if (!ReadFile(file, head, sizeof head, &got, 0)) break;
    uint32_t sizeAt = kNameOffset + head[kNameLengthOffset];
    uint32_t entrySize = ReadLe32(head + kEntrySizeOffset);
    if (got < sizeAt + 4 || entrySize < sizeAt + 4 || entrySize > fileSize - cursor) break;
    if (index >= 0) total += ReadLe32(head + sizeAt);
    cursor += entrySize;
  }
  CloseHandle(file);
  return total;
}

static void MoveBar() {
  SendDlgItemMessageA(progressWindow, IDC_PROGRESS_BAR, PBM_SETPOS, (WPARAM)(bytesDone >> barShift),
                      0);
}

void ShowProgress(HWND owner, int fileNum) {
  progressWindow = CreateDialogParamA(setupState.instance, MAKEINTRESOURCEA(DLG_PROGRESS), owner,
                                      ProgressProc, 0);
  if (!progressWindow) return;
  // The product name has been held to 125 characters.
  char title[kTextCapacity];
  wsprintfA(title, "Installing %s", setupState.appName);
  SetWindowTextA(progressWindow, title);
  uint64_t total = PayloadTotal(fileNum);
  while ((total >> barShift) > kBarRange) ++barShift;
  // An empty range would leave the bar nothing to divide by.
  UINT range = (UINT)(total >> barShift);
  SendDlgItemMessageA(progressWindow, IDC_PROGRESS_BAR, PBM_SETRANGE, 0,
                      MAKELPARAM(0, range ? range : 1));
  PumpMessages();
}

void ProgressFile(const char* path) {
  if (!progressWindow) return;
  SetDlgItemTextA(progressWindow, IDC_PROGRESS_FILE, path);
  // Counted afresh for each file, so a retried file is not counted twice
  // and one left under its copy mode still counts.
  bytesDone = PayloadBytes();
  MoveBar();
  ProgressBytes(0);
}

void ProgressBytes(uint32_t size) {
  if (!progressWindow) return;
  bytesDone += size;
  DWORD now = GetTickCount();
  if (now - lastPump < kPumpInterval) return;
  lastPump = now;
  MoveBar();
  PumpMessages();
}

void HideProgress() {
  DestroyWindow(progressWindow);
  progressWindow = 0;
}
