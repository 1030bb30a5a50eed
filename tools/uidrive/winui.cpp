#include "tools/uidrive/winui.h"

namespace winui {

Process Start(const std::string& exe, const std::string& arguments, const std::string& workDir) {
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  Process process;
  if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     workDir.empty() ? nullptr : workDir.c_str(), &startup, &info)) {
    CloseHandle(info.hThread);
    process.handle = info.hProcess;
    process.id = info.dwProcessId;
  }
  return process;
}

long WaitForExit(Process& process, DWORD timeout) {
  if (!process.handle) return -1;
  if (WaitForSingleObject(process.handle, timeout) != WAIT_OBJECT_0) {
    TerminateProcess(process.handle, 1);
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
  struct Search {
    DWORD processId;
    std::vector<HWND> found;
  } search{processId, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout) {
  DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > timeout) return false;
    Sleep(50);
  }
}

HWND WaitForWindow(const Process& process, const std::function<bool(HWND)>& match,
                   DWORD timeout) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : TopWindows(process.id)) {
          if (match(window)) {
            found = window;
            return true;
          }
        }
        // A process that has ended will show nothing more.
        return process.handle && WaitForSingleObject(process.handle, 0) == WAIT_OBJECT_0;
      },
      timeout);
  return found;
}

HWND WaitForDialog(const Process& process, const std::string& caption, DWORD timeout) {
  return WaitForWindow(
      process,
      [&](HWND window) {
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
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    texts.push_back(WindowText(child));
  }
  return texts;
}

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
  return control && SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool IsEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control);
}

bool PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return false;
  // BM_CLICK goes through the button itself, as a mouse click would.
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

static std::string WithoutAmpersands(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

bool PressButtonByText(HWND dialog, const std::string& text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassName(child) == "Button" && WithoutAmpersands(WindowText(child)) == text) {
      PostMessageA(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

}  // namespace winui
