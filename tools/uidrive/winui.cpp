/*
 * Starts programs and drives their windows through plain Win32 calls: windows are found by
 * polling, controls are read with sent messages, and clicks are posted. A Process record ties the
 * two halves together, its id selecting windows and its handle telling whether the program still
 * runs. Every wait for a window goes through WaitUntil, and the waits bound to one process also
 * give up when that process ends. WaitForExit closes the handle, so it comes last for a process.
 * UiThread runs work on a second thread of the calling program, so the same functions can drive
 * windows opened in-process.
 */
#include "tools/uidrive/winui.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <utility>

namespace winui {

// The started process's record, or the reason it did not start.
static Process Started(BOOL ok, const PROCESS_INFORMATION& info) {
  // The thread handle is closed at once, as nothing here waits on it. The process handle passes to
  // the caller and stays open until WaitForExit closes it. GetLastError is read before any other
  // system call can overwrite the reason.
  Process process;
  if (ok) {
    CloseHandle(info.hThread);
    process.handle = info.hProcess;
    process.id = info.dwProcessId;
  } else {
    process.startError = GetLastError();
  }
  return process;
}

// exe empty: the system takes the program from the command line.
static Process Launch(const std::string& exe, std::string commandLine, const std::string& workDir) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcess takes the command line as a writable buffer, so the string comes in by value and
  // its own characters are passed.
  BOOL ok = CreateProcessA(exe.empty() ? nullptr : exe.c_str(), &commandLine[0], nullptr, nullptr,
                           FALSE, 0, nullptr, workDir.empty() ? nullptr : workDir.c_str(),
                           &startup, &info);
  return Started(ok, info);
}

Process StartWide(const std::wstring& commandLine, const std::wstring& workDir) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into the command line it is given, so it gets a copy and not the
  // caller's constant string.
  std::wstring line = commandLine;
  BOOL ok = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                           workDir.empty() ? nullptr : workDir.c_str(), &startup, &info);
  return Started(ok, info);
}

Process Start(const std::string& exe, const std::string& arguments, const std::string& workDir) {
  // The quotes keep a path with blanks in one piece: C:\a b\Setup.exe with /S becomes "C:\a
  // b\Setup.exe" /S.
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  return Launch(exe, commandLine, workDir);
}

Process StartCommandLine(const std::string& commandLine) { return Launch("", commandLine, ""); }

long WaitForExit(Process& process, DWORD timeout) {
  // A process that never started gives -1 as a timeout does. So does a second call for the same
  // process, since both ways out below leave the handle null.
  if (!process.handle) return -1;
  if (WaitForSingleObject(process.handle, timeout) != WAIT_OBJECT_0) {
    TerminateProcess(process.handle, 1);
    // TerminateProcess only begins the ending. This wait lets the process really go before the
    // caller touches the files it held open.
    WaitForSingleObject(process.handle, kPatience);
    CloseHandle(process.handle);
    process.handle = nullptr;
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.handle, &code);
  CloseHandle(process.handle);
  process.handle = nullptr;
  return static_cast<long>(code);
}

std::string WindowText(HWND window) {
  // The buffer starts as zeros, so a window that gives no text yields an empty string. A text
  // longer than 4095 bytes comes back cut.
  char text[4096] = {};
  // WM_GETTEXT reads controls of other processes too, unlike GetWindowText.
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string ClassName(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::vector<HWND> TopWindows(DWORD processId) {
  std::vector<HWND> found;
  for (HWND window : AllTopWindows()) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId) found.push_back(window);
  }
  return found;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 milliseconds.
  DWORD start = GetTickCount();
  for (;;) {
    // The condition is tried before the clock is read, so it gets at least one try whatever the
    // timeout.
    if (condition()) return true;
    if (GetTickCount() - start > timeout) return false;
    Sleep(50);
  }
}

HWND WaitForWindow(const Process& process, const std::function<bool(HWND)>& match,
                   DWORD timeout) {
  // The condition below also turns true when the process has ended, so WaitUntil's result cannot
  // tell success from that. Only this variable does, staying null unless a window matched.
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : TopWindows(process.id)) {
          if (match(window)) {
            found = window;
            return true;
          }
        }
        // A process that has ended, or never started, will show nothing
        // more: its test fails at once rather than after the whole wait.
        if (!process.handle) return process.id == 0;
        // With a timeout of 0 this only asks whether the process has ended. A record with an id
        // but no handle, such as Self gives, does not get this far and goes on polling until the
        // time runs out.
        return WaitForSingleObject(process.handle, 0) == WAIT_OBJECT_0;
      },
      timeout);
  return found;
}

HWND WaitForDialog(const Process& process, const std::string& caption, DWORD timeout) {
  return WaitForWindow(
      process,
      [&](HWND window) {
        // The class is compared first, so that a text is requested from dialogs alone: the request
        // is a sent message, which waits for the window's thread to answer. The caption must match
        // in full.
        return ClassName(window) == "#32770" && (caption.empty() || WindowText(window) == caption);
      },
      timeout);
}

std::string MessageText(HWND box) {
  // The message text is the static control with id 0xFFFF.
  HWND text = GetDlgItem(box, 0xFFFF);
  return text ? WindowText(text) : std::string();
}

std::vector<std::string> ChildTexts(HWND window) {
  std::vector<std::string> texts;
  // This goes through the direct children only, hidden ones included, whereas Controls descends
  // further and leaves hidden ones out.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    texts.push_back(WindowText(child));
  }
  return texts;
}

// GetDlgItem looks among the direct children only. For a control on a wizard's page, pass the page
// from CurrentPage or use FindControl.
HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? WindowText(control) : std::string();
}

bool SetControlText(HWND dialog, int id, const std::string& text) {
  HWND control = GetDlgItem(dialog, id);
  return control && SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool IsChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control reads as not checked, and so does a three-state box in its indeterminate
  // state.
  return control && SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool IsEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control);
}

bool PressButton(HWND dialog, int id) {
  // The click is posted, not sent: a handler that opens a modal dialog would hold a sent message
  // until that dialog closes, and the caller is the one who has to close it. True therefore means
  // only that the click is queued, and its effect must be waited for.
  HWND button = GetDlgItem(dialog, id);
  if (!button) return false;
  // BM_CLICK goes through the button itself, as a mouse click would.
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

// Each ampersand goes, so "&Next >" becomes "Next >". A doubled one, which a button shows as a
// single ampersand, disappears too, so the text searched for must contain none.
static std::string WithoutAmpersands(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

bool PressButtonByText(HWND dialog, const std::string& text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Check boxes, radio buttons and group boxes are of class Button as well. The first match in Z
    // order is the one clicked.
    if (ClassName(child) == "Button" && WithoutAmpersands(WindowText(child)) == text) {
      PostMessageA(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

Process Self() {
  // The handle stays null, so WaitForExit on this record returns -1 at once and cannot terminate
  // the calling program.
  Process self;
  self.id = GetCurrentProcessId();
  return self;
}

// A named callback: on 32 bits the enumeration calls it as stdcall, which
// a lambda cannot be.
static BOOL CALLBACK CollectVisible(HWND window, LPARAM data) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at this window.
  return TRUE;
}

// Hidden windows are kept here, because DescribeProcess lists them and marks them as such.
static BOOL CALLBACK CollectAll(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

std::string DescribeProcess(const Process& process) {
  DWORD code = 0;
  // Whether the process runs is asked of its handle and not of the exit code, since a program may
  // itself end with 259, the value GetExitCodeProcess gives for a running one. The comma operator
  // makes sure the code is fetched before it is turned into text.
  std::string text = !process.handle
                         ? process.startError ? "not started: CreateProcess error " +
                                                    std::to_string(process.startError)
                                              : "not started"
                     : WaitForSingleObject(process.handle, 0) != WAIT_OBJECT_0
                         ? "still running"
                         : (GetExitCodeProcess(process.handle, &code),
                            "ended with exit code " + std::to_string(code));
  std::vector<HWND> windows;
  EnumWindows(CollectAll, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != process.id) continue;
    text += "; window " + ClassName(window) + " \"" + Escaped(WindowText(window)) + "\"" +
            (IsWindowVisible(window) ? "" : " (hidden)");
  }
  return text;
}

std::vector<HWND> AllTopWindows() {
  std::vector<HWND> found;
  EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND WaitForAnyWindow(const std::function<bool(HWND)>& match, DWORD timeout) {
  HWND found = nullptr;
  // There is no process to watch here, so a window that never comes costs the whole timeout,
  // unlike in WaitForWindow.
  WaitUntil(
      [&] {
        for (HWND window : AllTopWindows()) {
          if (match(window)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

static void CollectControls(HWND parent, int depth, std::vector<ControlInfo>& out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // A hidden child is left out together with everything below it, so the controls of a hidden
    // page do not show up. IsWindowVisible is also false when a parent is hidden, so a hidden
    // window lists nothing at all.
    if (!IsWindowVisible(child)) continue;
    std::string className = ClassName(child);
    // An icon's "text" is its resource number, no text at all.
    bool icon = className == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
    out.push_back({child, GetDlgCtrlID(child), depth, className, icon ? "" : WindowText(child)});
    CollectControls(child, depth + 1, out);
  }
}

std::vector<ControlInfo> Controls(HWND window) {
  std::vector<ControlInfo> controls;
  CollectControls(window, 1, controls);
  return controls;
}

HWND FindControl(HWND window, int id) {
  // The first match in listing order wins. Building the list asks every visible control but icons
  // for its text, so the window's thread has to be answering messages.
  for (const ControlInfo& control : Controls(window)) {
    if (control.id == id) return control.window;
  }
  return nullptr;
}

// A backslash passes through unchanged, so the result is for reading and not for turning back into
// the original text.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// The sheet's own button identifiers.
const int kBackButton = 0x3023;
const int kNextButton = 0x3024;
const int kFinishButton = 0x3025;

const char* WizardButtonName(WizardButton button) {
  switch (button) {
    case WizardButton::kBack: return "Back";
    case WizardButton::kNext: return "Next";
    case WizardButton::kFinish: return "Finish";
    case WizardButton::kCancel: return "Cancel";
  }
  // Reached only by a value outside the enumeration. As the switch has no default case, a compiler
  // can warn when a new button is left out of it.
  return "?";
}

bool IsWizard(HWND window) {
  // Existence is enough here; whether a button can be pressed at the moment is for
  // PressWizardButton to check.
  return GetDlgItem(window, kBackButton) && GetDlgItem(window, kNextButton);
}

HWND CurrentPage(HWND wizard) {
  // The message carries no pointer and window handles hold across processes, so this works on
  // another program's sheet too.
  return reinterpret_cast<HWND>(SendMessageA(wizard, PSM_GETCURRENTPAGEHWND, 0, 0));
}

bool PressWizardButton(HWND wizard, WizardButton button) {
  // Cancel keeps this starting value, the standard dialog identifier; the other three replace it.
  int id = IDCANCEL;
  if (button == WizardButton::kBack) id = kBackButton;
  if (button == WizardButton::kNext) id = kNextButton;
  if (button == WizardButton::kFinish) id = kFinishButton;
  HWND control = GetDlgItem(wizard, id);
  // GetDlgItem finds hidden and disabled buttons too, so finding one does not show that a person
  // could press it.
  if (!control || !IsWindowVisible(control) || !IsWindowEnabled(control)) return false;
  PostMessageA(control, BM_CLICK, 0, 0);
  return true;
}

std::vector<std::string> ListItems(HWND dialog, int listId) {
  std::vector<std::string> items;
  HWND list = GetDlgItem(dialog, listId);
  if (!list) return items;
  // On an error the count is LB_ERR, which is negative, and the loop then runs no turn.
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Wide: a list of another process does not convert its texts to ANSI.
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
    // The length leaves out the closing null, so an item of 5 characters gets room for 6. An empty
    // or unreadable item still adds an empty string, which keeps positions here equal to the
    // list's own indices, as ChooseListItem needs.
    std::wstring wide(length > 0 ? length + 1 : 1, L'\0');
    if (length > 0) SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&wide[0]));
    char text[1024] = {};
    // The last byte is held back and stays zero, so the string is ended even when the converted
    // text does not fit.
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text - 1, nullptr, nullptr);
    items.push_back(text);
  }
  return items;
}

bool ChooseListItem(HWND dialog, int listId, const std::string& item) {
  HWND list = GetDlgItem(dialog, listId);
  // A missing list gives no items, so the loop never uses a null handle.
  std::vector<std::string> items = ListItems(dialog, listId);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] != item) continue;
    // LB_SETCURSEL does not notify the dialog, so the double-click message is put together by
    // hand. The selection is sent and thus already in place when the dialog handles the posted
    // command and looks up what is selected.
    SendMessageA(list, LB_SETCURSEL, i, 0);
    PostMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(listId, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(list));
    return true;
  }
  return false;
}

bool SaveScreenshot(HWND window, const std::string& path) {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (window) {
    SetForegroundWindow(window);
    // Let the window's thread handle what is queued, then paint.
    DWORD_PTR ignored;
    // WM_NULL does nothing, but it is answered only once the window's thread takes messages again.
    // The timeout form returns even if that thread hangs.
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kPatience, &ignored);
    Sleep(300);
    // The rectangle is read after the wait, in case the window moved or changed size meanwhile.
    GetWindowRect(window, &area);
  }
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
  // first.
  SelectObject(memory, old);

  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up, as BMP files store rows
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  const DWORD rowBytes = (width * 3 + 3) & ~3u;
  std::vector<char> pixels(static_cast<size_t>(rowBytes) * height);
  // A 24-bit image has no colour table, so the bare header can stand in for a BITMAPINFO.
  int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(),
                       reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  // Everything is released before the result is checked, so a failed copy leaks no handles.
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;

  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow both headers, at 14 + 40 = 54 bytes. An image of 5 by 2 has 32 bytes of rows
  // and makes a file of 86.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info, sizeof info, 1, out) == 1 &&
                 fwrite(pixels.data(), pixels.size(), 1, out) == 1;
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, as buffered bytes may be written only then.
  return fclose(out) == 0 && written;
}

// The thread may run before the constructor returns, so the work is stored before CreateThread. It
// holds a pointer to this object, which must therefore stay where it is.
UiThread::UiThread(std::function<long()> work) : work_(std::move(work)) {
  thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

UiThread::~UiThread() {
  if (!thread_) return;
  // A thread stuck in a modal loop would outlive this object; the test has
  // failed already, so end it rather than hang.
  if (WaitForSingleObject(thread_, kPatience) != WAIT_OBJECT_0) TerminateThread(thread_, 1);
  CloseHandle(thread_);
}

DWORD WINAPI UiThread::Run(void* self) {
  auto* ui = static_cast<UiThread*>(self);
  ui->result_ = ui->work_();
  MSG message;
  // A quit request belongs to the queue of the thread that posted it, so it has to be looked for
  // here, before the thread ends. The results carry no lock: read them only after Join has
  // returned true.
  if (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    ui->quitPending_ = true;
    ui->quitCode_ = static_cast<long>(message.wParam);
  }
  return 0;
}

bool UiThread::Join(DWORD timeout) {
  // False also when the thread could not be created. The handle stays open, so Join may be called
  // again after a timeout.
  return thread_ && WaitForSingleObject(thread_, timeout) == WAIT_OBJECT_0;
}

}  // namespace winui

namespace winui {

bool ProcessRunning(const char* exeName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 process = {};
  // Process32First fails unless the structure's size is filled in beforehand.
  process.dwSize = sizeof process;
  bool running = false;
  for (BOOL more = Process32First(snapshot, &process); more && !running;
       more = Process32Next(snapshot, &process)) {
    // The snapshot gives a file name without its folder, so exeName must be bare as well. Case
    // does not matter: SETUP.EXE matches Setup.exe.
    running = _stricmp(process.szExeFile, exeName) == 0;
  }
  CloseHandle(snapshot);
  return running;
}

}  // namespace winui
