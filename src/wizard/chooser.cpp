// The directory chooser: the platform's classic open-file dialog, hooked so
// that only its folder part stays in view and OK takes the folder the user
// moved to.
#include "src/wizard/chooser.h"

#include <commdlg.h>

#include "src/base/crt.h"
#include "src/platform/wide.h"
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

// The layout's lengths are the classic dialog's pixels in its font of 6 by
// 13 base units, at 96 DPI on the older systems; they are taken to the
// dialog's own base units, so that they scale with its font and DPI.
struct Units {
  int across, down;
};

static Units DialogUnits(HWND dialog) {
  // Set field by field: an initialised record here cost the image a data
  // section of its own.
  RECT box;
  box.left = box.top = 0;
  box.right = 4;
  box.bottom = 8;
  MapDialogRect(dialog, &box);
  Units units = {box.right, box.bottom};
  return units;
}

static RECT PlaceOf(HWND dialog, int id) {
  RECT box;
  GetWindowRect(GetDlgItem(dialog, id), &box);
  MapWindowPoints(0, dialog, (POINT*)&box, 2);
  return box;
}

// Puts a control at x, y, at least clear of the edge given, widened by
// widen, and returns its right edge.
static int MoveControl(HWND dialog, int id, int x, int y, int clear, int widen) {
  RECT box = PlaceOf(dialog, id);
  if (x < clear) x = clear;
  int width = box.right - box.left + widen;
  MoveWindow(GetDlgItem(dialog, id), x, y, width, box.bottom - box.top, TRUE);
  return x + width;
}

// Scrolls everything up to the file list's right edge out to the left,
// narrows the dialog to what remains (the folder part) and puts OK and
// Cancel beside the folder list, clear of it where the font is wider than
// the classic one.
static void LayOutFolderPart(HWND dialog) {
  firstPaint = 0;
  Units units = DialogUnits(dialog);
  RECT list = PlaceOf(dialog, kFileList);
  RECT frame;
  GetWindowRect(dialog, &frame);
  ScrollWindowEx(dialog, -(list.right + 1), 0, 0, 0, 0, 0, SW_SCROLLCHILDREN);
  // Two dialog units between the folder list and the buttons at the least.
  int clear = PlaceOf(dialog, kFolderList).right + units.across / 2;
  int right = MoveControl(dialog, IDCANCEL, MulDiv(180, units.across, 6),
                          MulDiv(100, units.down, 13), clear, 0);
  right = MoveControl(dialog, IDOK, MulDiv(180, units.across, 6), MulDiv(60, units.down, 13),
                      clear, 0);
  MoveControl(dialog, kPathText, MulDiv(20, units.across, 6), MulDiv(30, units.down, 13), 0,
              MulDiv(100, units.across, 6));
  // As wide as it was less what left, with a margin that the buttons keep.
  RECT client;
  GetClientRect(dialog, &client);
  int width = frame.right - frame.left - list.right + MulDiv(16, units.across, 6);
  int needed = frame.right - frame.left - client.right + right + units.across;
  SetWindowPos(dialog, 0, 0, 0, width > needed ? width : needed, frame.bottom - frame.top,
               SWP_NOMOVE);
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
  char path[TextRoom(kTextCapacity)];
  ItemText(dialog, kPathText, path, kTextCapacity);
  if (path[0] && !ContainsEllipsis(path)) CopyText(setupState.installDir, kDirCapacity, path);
}

UINT_PTR CALLBACK DirectoryChooserHook(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      firstPaint = 1;
      SetItemText(dialog, kPathText, "");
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
  char fileName[TextRoom(kTextCapacity)];
  CopyText(fileName, kTextCapacity, "*.*");
  OPENFILENAME_NT4A chooser;
  MemFill(&chooser, 0, sizeof chooser);
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = page;
  chooser.lpstrFilter = "*.*\0*.*\0";
  chooser.lpstrFile = fileName;
  chooser.nMaxFile = kTextCapacity;
  chooser.lpstrTitle = "Select directory";
  // Where setup was started, which it has left for the system folder.
  chooser.lpstrInitialDir = StartFolder();
  chooser.Flags = kChooserFlags;
  chooser.lpfnHook = DirectoryChooserHook;
  // The wide call takes the same record with its texts in UTF-16; the
  // directory comes from the hook either way.
  WCHAR wideFile[kTextCapacity], wideFolder[MAX_PATH];
  if (wideCalls) {
    chooser.lpstrFilter = (LPCSTR)(void*)L"*.*\0*.*\0";
    chooser.lpstrTitle = (LPCSTR)(void*)L"Select directory";
    Widen("*.*", wideFile, kTextCapacity);
    chooser.lpstrFile = (LPSTR)(void*)wideFile;
    chooser.lpstrInitialDir =
        StartFolder() && Widen(StartFolder(), wideFolder, MAX_PATH) ? (LPCSTR)(void*)wideFolder : 0;
  }
  HWND edit = GetDlgItem(page, IDC_INSTALL_DIR);
  if (ChooseFile(reinterpret_cast<OPENFILENAMEA*>(&chooser)) && setupState.installDir[0]) {
    SetWindowTextOf(edit, setupState.installDir);
  }
  SetFocus(edit);
}
