// Drives real programs the way a person would: starts them, finds their
// windows, reads texts and presses buttons. Used by the Windows-side tests
// under Wine; plain Win32, no test framework inside.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace winui {

// How long a test waits for something that should happen at once before it
// calls it a failure. Not a timing claim: only a guard against hanging.
constexpr DWORD kPatience = 30000;

struct Process {
  HANDLE handle = nullptr;
  DWORD id = 0;
};

// Starts exe with the given command-line tail (what follows the quoted
// program name) in workDir (empty: the test's own). Returns a null handle on
// failure.
Process Start(const std::string& exe, const std::string& arguments = "",
              const std::string& workDir = "");

// Waits for the process to end; returns its exit code, or -1 when it is
// still running after timeout (it is then killed).
long WaitForExit(Process& process, DWORD timeout = kPatience);

std::string WindowText(HWND window);
std::string ClassName(HWND window);

// Top-level visible windows of the process.
std::vector<HWND> TopWindows(DWORD processId);

// Waits until a visible top-level window of the process satisfies the
// predicate; returns it, or null when the process ends or time runs out.
HWND WaitForWindow(const Process& process, const std::function<bool(HWND)>& match,
                   DWORD timeout = kPatience);

// A dialog (class #32770, a message box among them) of the process, with
// the given caption when caption is not empty.
HWND WaitForDialog(const Process& process, const std::string& caption = "",
                   DWORD timeout = kPatience);

// Text of a message box: its static text control.
std::string MessageText(HWND box);

// Texts of every child control, in Z order; handy for failure messages.
std::vector<std::string> ChildTexts(HWND window);

// Presses a button of a dialog by its control id (IDOK, IDYES, ...) the way
// a click does: the dialog receives the button's command.
bool PressButton(HWND dialog, int id);

// Presses the button whose text (ignoring '&') equals text.
bool PressButtonByText(HWND dialog, const std::string& text);

HWND Control(HWND dialog, int id);
std::string ControlText(HWND dialog, int id);
bool SetControlText(HWND dialog, int id, const std::string& text);
bool IsChecked(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);

// Waits until the condition holds; false when time runs out.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout = kPatience);

}  // namespace winui
