// The licence dialog: shows the licence text beside the setup program and
// asks for its acceptance.
#include "src/wizard/license.h"

#include "src/platform/wide.h"
#include "src/shell/dpi.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"
#include "src/wizard/ids.h"

// The licence cannot be shown: tell the user, leave the quit request for
// the main loop and end the dialog at once as a refusal.
static void GiveUp(HWND dialog, const char* text, const char* caption) {
  Say(dialog, text, caption, MB_OK);
  PostQuitMessage(0);
  EndDialog(dialog, kLicenseUnavailable);
}

// Puts the whole licence file, exactly as stored, into edit 1010 and gives
// it the focus, so that PAGE DOWN scrolls it at once.
static void LoadLicense(HWND dialog) {
  HANDLE file = OpenPath(setupState.licensePath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    GiveUp(dialog, "Error accessing License.txt", "Setup Error");
    return;
  }
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // A file of unknown size (a device, a pipe) cannot be read whole.
  if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    CloseHandle(file);
    GiveUp(dialog, "Setup Error", "File Error");
    return;
  }
  // Nor can one too large to be held with its terminator.
  HGLOBAL memory = 0;
  if (high == 0 && size != INVALID_FILE_SIZE) memory = GlobalAlloc(GMEM_FIXED, size + 1);
  if (!memory) {
    CloseHandle(file);
    GiveUp(dialog, "Can't get memory", "Setup Error");
    return;
  }
  char* text = static_cast<char*>(memory);
  DWORD read = 0;
  BOOL readOk = ReadFile(file, text, size, &read, 0);
  CloseHandle(file);
  if (!readOk) {
    GlobalFree(memory);
    // Accept must not accept a licence the user never saw.
    GiveUp(dialog, "Setup Error", "File Error");
    return;
  }
  text[read] = 0;
  SetItemFileText(dialog, IDC_LICENSE_TEXT, text, read);
  SetFocus(GetDlgItem(dialog, IDC_LICENSE_TEXT));
  GlobalFree(memory);
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ShowIconAtDpi(dialog, IDC_PAGE_ICON);
      LoadLicense(dialog);
      break;
    case kDpiChanged:
      // The system lays the dialog out again for the new DPI afterwards.
      ShowIconAtDpi(dialog, IDC_PAGE_ICON);
      break;
    case WM_COMMAND:
      // Only the two buttons end the dialog; Enter, Escape and the close
      // box arrive as IDOK and IDCANCEL and change nothing.
      if (LOWORD(wParam) == IDC_ACCEPT || LOWORD(wParam) == IDC_EXIT_SETUP) {
        EndDialog(dialog, LOWORD(wParam));
      }
      break;
  }
  // FALSE for WM_INITDIALOG too: the focus stays in the text.
  return FALSE;
}
