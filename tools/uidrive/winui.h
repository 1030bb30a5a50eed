// Drives real programs the way a person would: starts them, finds their
// windows, reads texts and presses buttons. Used by the Windows-side tests
// under Wine; plain Win32, no test framework inside.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace winui {

// How long a wait may last before the test calls the program hung. Not a
// timing claim: every wait ends as soon as what it awaits happens or the
// program ends, so only a program that truly hangs meets this bound. It is
// generous because the same step takes many times longer on a loaded
// machine (extracting 159 files took 36 s beside another Wine test on two
// busy cores; a 30-second bound failed such runs now and then).
constexpr DWORD kPatience = 300000;

struct Process {
  HANDLE handle = nullptr;
  DWORD id = 0;
  // Why it could not be started (GetLastError of CreateProcess), 0 else.
  DWORD startError = 0;
};

// Starts exe with the given command-line tail (what follows the quoted
// program name) in workDir (empty: the test's own). Returns a null handle on
// failure.
Process Start(const std::string& exe, const std::string& arguments = "",
              const std::string& workDir = "");

// Starts a whole command line as the shell starts a registered command: the
// system finds the program in it, an unquoted path ending at the first blank.
Process StartCommandLine(const std::string& commandLine);

// Starts a whole wide command line in workDir (empty: the test's own), as
// the shell or a deployment tool starts a program: names in any script
// reach it whole.
Process StartWide(const std::wstring& commandLine, const std::wstring& workDir = L"");

// For a failure message: whether the process still runs (or its exit code)
// and each of its top-level windows, shown or hidden, with class and text.
std::string DescribeProcess(const Process& process);

// Waits for the process to end; returns its exit code, or -1 when it is
// still running after timeout (it is then killed).
long WaitForExit(Process& process, DWORD timeout = kPatience);

// Whether a process of that executable name runs (under Wine: in this
// prefix, whose processes alone it lists).
bool ProcessRunning(const char* exeName);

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

// --- Any process, nested dialogs, wizards, screenshots -------------------

// The running process, for windows that a test opens in-process.
Process Self();

// Visible top-level windows of every process.
std::vector<HWND> AllTopWindows();

// Waits until a visible top-level window of any process satisfies the
// predicate; null when time runs out.
HWND WaitForAnyWindow(const std::function<bool(HWND)>& match, DWORD timeout = kPatience);

// A visible descendant control with the given id, nested dialogs (property
// sheet pages) included; null when there is none.
HWND FindControl(HWND window, int id);

// One descendant control, for listings.
struct ControlInfo {
  HWND window;
  int id;
  int depth;  // 1 for children, 2 for their children, ...
  std::string className;
  std::string text;
};

// Visible descendant controls, depth first in Z order.
std::vector<ControlInfo> Controls(HWND window);

// Text with CR, LF and tab shown as \r, \n and \t: one line per text.
std::string Escaped(const std::string& text);

// The buttons of a property-sheet wizard.
enum class WizardButton { kBack, kNext, kFinish, kCancel };
const char* WizardButtonName(WizardButton button);

// Whether the window is a property sheet in wizard mode (it has the Back
// and Next buttons).
bool IsWizard(HWND window);

// The wizard's current page (a child dialog of the sheet).
HWND CurrentPage(HWND wizard);

// Clicks a wizard button as a person would; false when it is hidden or
// disabled, so nothing was pressed.
bool PressWizardButton(HWND wizard, WizardButton button);

// Selects the list box item with exactly the given text and double-clicks
// it (the list's LBN_DBLCLK reaches its dialog); false when there is no
// such item.
bool ChooseListItem(HWND dialog, int listId, const std::string& item);

// Texts of a list box's items.
std::vector<std::string> ListItems(HWND dialog, int listId);

// Saves what the screen shows of the window (null: the whole screen) as a
// 24-bit BMP file. The window is brought to the front and given a moment
// to paint first.
bool SaveScreenshot(HWND window, const std::string& path);

// Runs work on a thread of its own with its own message queue, the way a
// program's one UI thread runs, so that the calling thread can drive the
// windows it opens. The work may post a quit request; whether one was left
// pending when the work returned is recorded.
class UiThread {
 public:
  explicit UiThread(std::function<long()> work);
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Waits for the work to return; false when it is still running after
  // timeout.
  bool Join(DWORD timeout = kPatience);
  long result() const { return result_; }
  bool quitPending() const { return quitPending_; }
  long quitCode() const { return quitCode_; }

 private:
  static DWORD WINAPI Run(void* self);
  std::function<long()> work_;
  HANDLE thread_ = nullptr;
  long result_ = 0;
  bool quitPending_ = false;
  long quitCode_ = 0;
};

}  // namespace winui
