// The directory chooser: the platform's classic open-file dialog, hooked so
// that only its folder part stays in view and OK takes the folder the user
// moved to.
#include "src/wizard/chooser.h"

#include <commdlg.h>

#include "src/shell/crt.h"
#include "src/shell/libraries.h"
#include "src/shell/state.h"
#include "src/wizard/ids.h"

int firstPaint;

// Controls of the classic open dialog, numbered by the platform.
const int kFileList = 1120;    // lst1
const int kPathText = 1088;    // stc1: the current folder's path
const int kFolderList = 1121;  // lst2

// The 76-byte record (on 32 bits) selects the classic dialog's contract.
#ifndef _WIN64
static_assert(sizeof(OPENFILENAME_NT4A) == 76, "open-file record must have its 76-byte form");
#endif

// No OFN_EXPLORER: the classic dialog, which shows every message to the
// hook first.
const DWORD kChooserFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK |
                            OFN_NOVALIDATE | OFN_NONETWORKBUTTON | OFN_LONGNAMES;

static void MoveControl(HWND dialog, int id, int x, int y, int widen) {
  HWND control = GetDlgItem(dialog, id);
  RECT box;
  GetWindowRect(control, &box);
  MoveWindow(control, x, y, box.right - box.left + widen, box.bottom - box.top, TRUE);
}

// Scrolls everything up to the file list's right edge out to the left,
// narrows the dialog to what remains (the folder part) and puts OK and
// Cancel beside the folder list.
static void LayOutFolderPart(HWND dialog) {
  firstPaint = 0;
  RECT list;
  RECT frame;
  GetWindowRect(GetDlgItem(dialog, kFileList), &list);
  GetWindowRect(dialog, &frame);
  POINT corner = {list.right, list.bottom};
  ScreenToClient(dialog, &corner);
  ScrollWindowEx(dialog, -(corner.x + 1), 0, 0, 0, 0, 0, SW_SCROLLCHILDREN);
  SetWindowPos(dialog, 0, 0, 0, frame.right - frame.left - corner.x + 16,
               frame.bottom - frame.top, SWP_NOMOVE);
  MoveControl(dialog, IDCANCEL, 180, 100, 0);
  MoveControl(dialog, IDOK, 180, 60, 0);
  MoveControl(dialog, kPathText, 20, 30, 100);
  SetFocus(GetDlgItem(dialog, kFolderList));
}

static int ContainsEllipsis(const char* text) {
  for (; *text; ++text) {
    if (text[0] == '.' && text[1] == '.' && text[2] == '.') return 1;
  }
  return 0;
}

// The path text, blanked at the opening, names the folder the user moved
// to; blank means the user did not move, and "..." a path shortened for
// display, which is no path at all.
static void TakeDirectory(HWND dialog) {
  char path[kTextCapacity];
  GetDlgItemTextA(dialog, kPathText, path, sizeof path);
  if (path[0] && !ContainsEllipsis(path)) CopyText(setupState.installDir, kDirCapacity, path);
}

UINT_PTR CALLBACK DirectoryChooserHook(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      firstPaint = 1;
      SetDlgItemTextA(dialog, kPathText, "");
      break;
    case WM_PAINT:
      if (firstPaint) LayOutFolderPart(dialog);
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) TakeDirectory(dialog);
      break;
  }
  // The dialog's own handling always follows.
  return FALSE;
}

void BrowseForDirectory(HWND page) {
  char fileName[kTextCapacity];
  CopyText(fileName, sizeof fileName, "*.*");
  OPENFILENAME_NT4A chooser;
  MemFill(&chooser, 0, sizeof chooser);
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = page;
  chooser.lpstrFilter = "*.*\0*.*\0";
  chooser.lpstrFile = fileName;
  chooser.nMaxFile = sizeof fileName;
  chooser.lpstrTitle = "Select directory";
  // Where setup was started, which it has left for the system folder.
  chooser.lpstrInitialDir = StartFolder();
  chooser.Flags = kChooserFlags;
  chooser.lpfnHook = DirectoryChooserHook;
  HWND edit = GetDlgItem(page, IDC_INSTALL_DIR);
  if (ChooseFile(reinterpret_cast<OPENFILENAMEA*>(&chooser)) && setupState.installDir[0]) {
    SetWindowTextA(edit, setupState.installDir);
  }
  SetFocus(edit);
}
