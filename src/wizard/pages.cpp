// The wizard's three pages and the property sheet that holds them.
#include "src/wizard/wizard.h"

#include <stddef.h>

#include "src/archive/extract.h"
#include "src/archive/folders.h"
#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/script/script.h"
#include "src/shell/dpi.h"
#include "src/shell/libraries.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"
#include "src/wizard/chooser.h"
#include "src/wizard/ids.h"
#include "src/wizard/license.h"

int licenseAccepted;

// The sheet header in its first form (40 bytes on 32 bits). The platform
// steps through the page array by each record's size field, so the array
// is declared in the first form too.
const unsigned kSheetHeaderSize =
    offsetof(PROPSHEETHEADERA, pfnCallback) + sizeof(PFNPROPSHEETCALLBACK);
#ifndef _WIN64
static_assert(sizeof(PROPSHEETPAGEA_V1) == 40, "page record must have its first, 40-byte form");
static_assert(kSheetHeaderSize == 40, "sheet header must have its first, 40-byte form");
#endif

const unsigned kPageCount = 3;

void FillPageRecord(PROPSHEETPAGEA_V1* page, int templateId, const char* title,
                    DLGPROC procedure) {
  MemFill(page, 0, sizeof *page);
  page->dwSize = sizeof *page;
  page->dwFlags = PSP_DEFAULT;
  page->hInstance = setupState.instance;
  page->pszTemplate = MAKEINTRESOURCEA(LOWORD(templateId));
  page->pszTitle = title;
  page->pfnDlgProc = procedure;
}

int RunWizard(HWND parent) {
  PROPSHEETPAGEA_V1 pages[kPageCount];
  FillPageRecord(&pages[0], DLG_WELCOME_PAGE, "Welcome", WelcomePageProc);
  FillPageRecord(&pages[1], DLG_WHERE_PAGE, "Install where", WherePageProc);
  FillPageRecord(&pages[2], DLG_FINISH_PAGE, "Finish", FinishPageProc);

  PROPSHEETHEADERA header;
  MemFill(&header, 0, sizeof header);
  header.dwSize = kSheetHeaderSize;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_NOAPPLYNOW;
  header.hwndParent = parent;
  header.pszCaption = setupState.caption;
  header.nPages = kPageCount;
  header.nStartPage = 0;
  header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(pages);
  INT_PTR result = ShowPropertySheet(&header);
  // Finish is the only way out with an accepted licence and a positive
  // result. A refusal leaves the quit request pending, and a sheet may end
  // on it with an error result: that must not read as finished.
  return result > 0 && licenseAccepted;
}

// A page's answer to a notification: TRUE, with the answer as the
// dialog's message result.
static INT_PTR Answer(HWND page, LONG_PTR answer) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, answer);
  return TRUE;
}

static void ShowWizardButtons(HWND page, DWORD buttons) {
  PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, buttons);
}

static UINT NotificationCode(LPARAM lParam) {
  return reinterpret_cast<NMHDR*>(lParam)->code;
}

// Sets a control's text to the given parts (null-terminated list) joined
// in a message buffer; a product name too long for the buffer cuts the
// text short instead of overrunning it.
static void SetJoinedText(HWND page, int id, const char* const* parts) {
  char text[TextRoom(kMessageCapacity)];
  text[0] = 0;
  while (*parts) AppendCut(text, kMessageCapacity, *parts++);
  SetItemText(page, id, text);
}

// Leaving the Welcome page needs the licence accepted, once per run. A
// refusal ends setup: the quit request waits for the main loop, and the
// sheet ends as Cancel would end it.
static int PassLicenseGate(HWND page) {
  if (licenseAccepted) return 1;
  INT_PTR result = RunDialog(setupState.instance, DLG_LICENSE, page, LicenseDialogProc);
  if (result == IDC_ACCEPT) {
    licenseAccepted = 1;
    return 1;
  }
  PostQuitMessage(0);
  PropSheet_PressButton(GetParent(page), PSBTN_CANCEL);
  return 0;
}

INT_PTR CALLBACK WelcomePageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  const char* appName = setupState.appName;
  switch (message) {
    case WM_INITDIALOG: {
      const char* headline[] = {"Welcome to ", setupState.caption,
                                "\n\nThis Setup program will install ", appName,
                                " on your computer.", 0};
      const char* detail[] = {"To install ", appName,
                              " on your computer now, click Next or press Enter.\n\n"
                              "To exit Setup without installing ",
                              appName, ", click Cancel at any time.", 0};
      SetJoinedText(page, IDC_HEADLINE, headline);
      SetJoinedText(page, IDC_DETAIL, detail);
      ShowIconAtDpi(page, IDC_PAGE_ICON);
      return TRUE;
    }
    case kDpiChangedAfterParent:
      ShowIconAtDpi(page, IDC_PAGE_ICON);
      break;
    case WM_NOTIFY:
      switch (NotificationCode(lParam)) {
        case PSN_SETACTIVE:
          ShowWizardButtons(page, PSWIZB_NEXT);
          return Answer(page, 0);
        case PSN_KILLACTIVE:
        case PSN_RESET:
          return Answer(page, 0);
        case PSN_WIZNEXT:
          // -1 keeps the page: the refused sheet is ending.
          return Answer(page, PassLicenseGate(page) ? 0 : -1);
      }
      break;
  }
  return FALSE;
}

// The longest install directory whose logged paths (the script's among
// them) fit their 255 characters.
static const uint32_t kMaxInstallDir = 242;

static const char kNoRoom[] = "There is not enough free disk space in the install directory.";

// Why the directory in dir cannot take the installation, or 0. Checked
// here, where the user can still correct it: a full path (anything else
// would place files relative to wherever setup, and later the uninstaller,
// runs) that fits, a directory that can be made and written to, and room
// on its disk for the unpacked payload (files it would overwrite counted in
// full). What was made for the proof goes again, so Cancel leaves nothing
// behind.
static const char* RefuseInstallDir(char* dir) {
  // Forward slashes name the same path; the paths built on it use
  // backslashes.
  for (char* p = dir; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  if (TextUnits(dir) > kMaxInstallDir) return "The install directory path is too long.";
  if (!((dir[0] && dir[1] == ':' && dir[2] == '\\') || (dir[0] == '\\' && dir[1] == '\\'))) {
    return "The install directory must be a full path.";
  }
  char path[TextRoom(kDirCapacity)];
  CopyText(path, kDirCapacity, dir);
  AppendText(path, kDirCapacity, "\\");
  uint32_t made = CreateDirectoriesOf(path);
  char probe[TextRoom(MAX_PATH)];
  int writable = TempFileIn(dir, probe) && DeletePath(probe);
  // Asked while the directory stands; a disk that does not say is not
  // refused.
  ULARGE_INTEGER room;
  int roomy = !FreeSpaceOf(path, &room) ||
              room.QuadPart >=
                  PayloadTotal(setupState.instance, ReadScriptInt("Install", "FileNum", 0));
  if (made) RemoveEmptyDirectories(path, made);
  if (!writable) return "The install directory cannot be created or written to.";
  return roomy ? 0 : kNoRoom;
}

int AcceptInstallDir(HWND owner) {
  const char* refusal = RefuseInstallDir(setupState.installDir);
  if (refusal) {
    Say(owner, refusal, "Setup Error", MB_OK | MB_ICONERROR);
    exitCode = refusal == kNoRoom ? kExitDiskFull : kExitDirectory;
  }
  return !refusal;
}

INT_PTR CALLBACK WherePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDC_BROWSE) return TRUE;
      BrowseForDirectory(page);
      return FALSE;
    case WM_NOTIFY:
      switch (NotificationCode(lParam)) {
        case PSN_SETACTIVE:
          // Shows installDir afresh: typing abandoned with Back is gone.
          ShowWizardButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
          SetItemText(page, IDC_INSTALL_DIR, setupState.installDir);
          return Answer(page, 0);
        case PSN_WIZNEXT: {
          // Only Next stores the edit; a longer text is cut to fit. A
          // refusal keeps the page and the text for correction.
          ItemText(page, IDC_INSTALL_DIR, setupState.installDir, kDirCapacity);
          if (!AcceptInstallDir(page)) return Answer(page, -1);
          if (MovesEarlierInstallation()) {
            // The installation there goes before this one is made, if the
            // user agrees. No keeps the page, to pick that directory again
            // or another. Joined whole characters at a time, as much as
            // wsprintfA ever wrote:
            const unsigned kQuestion = 1024;
            char text[TextRoom(kQuestion)];
            CopyText(text, kQuestion, setupState.appName);
            AppendCut(text, kQuestion, " is installed in\n");
            AppendCut(text, kQuestion, earlierDir);
            AppendCut(text, kQuestion, "\n\nRemove it there and install it in\n");
            AppendCut(text, kQuestion, setupState.installDir);
            AppendCut(text, kQuestion, "?");
            if (Say(page, text, "Setup", MB_YESNO | MB_ICONQUESTION) != IDYES) {
              return Answer(page, -1);
            }
          }
          return Answer(page, 0);
        }
        case PSN_KILLACTIVE:
        case PSN_RESET:
        case PSN_WIZBACK:
          return Answer(page, 0);
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK FinishPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The page is created once per run, so caption is extended once.
      static const char* const detail[] = {
          "To install ", setupState.appName,
          " on your computer now, click Finish or press Enter.\n\n"
          "To exit Setup without installing, click Cancel.",
          0};
      AppendCut(setupState.caption, kTextCapacity, " is ready to finish the installation.");
      SetItemText(page, IDC_HEADLINE, setupState.caption);
      SetJoinedText(page, IDC_DETAIL, detail);
      ShowIconAtDpi(page, IDC_PAGE_ICON);
      return TRUE;
    }
    case kDpiChangedAfterParent:
      ShowIconAtDpi(page, IDC_PAGE_ICON);
      break;
    case WM_NOTIFY:
      switch (NotificationCode(lParam)) {
        case PSN_SETACTIVE:
          ShowWizardButtons(page, PSWIZB_BACK | PSWIZB_FINISH);
          return Answer(page, 0);
        case PSN_KILLACTIVE:
        case PSN_RESET:
        case PSN_WIZBACK:
        case PSN_WIZFINISH:
          return Answer(page, 0);
      }
      break;
  }
  return FALSE;
}
