// Drives a packed setup program through its screens the way a person
// would, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

namespace flow {

// A setup program started from its folder.
struct Run {
  winui::Process process;
  std::string programDir;  // with no trailing backslash
};

Run StartSetup(const std::string& exe);

// Waits for the previous-version question; returns its text ("" when it did
// not come) and answers it.
std::string AnswerQuestion(Run& run, const std::string& caption, bool yes);

// The wizard, shown after a Yes.
HWND WaitForWizard(Run& run);

// Presses a wizard button once the page offers it.
bool Press(HWND wizard, winui::WizardButton button);

// The page whose template caption is given, once it is the current one.
HWND WaitForPage(HWND wizard, const std::string& caption);

// Walks Welcome and the licence (Accept); returns the Where page, or null.
HWND WalkToWherePage(Run& run, HWND wizard);

// Walks Welcome, licence (Accept) and Where (typing installDir unless
// empty) up to the last page; returns the wizard, or null.
HWND WalkToInstallPage(Run& run, const std::string& installDir = "");

// The same, and Finish; beforeFinish, if given, runs on the Install page.
bool WalkWizard(Run& run, const std::string& installDir = "",
                const std::function<void()>& beforeFinish = nullptr);

// The backdrop window of a running setup program.
HWND Backdrop(const Run& run);

// Sends the backdrop the close command as Alt+F4 would (and WM_CLOSE as
// well); returns once both are handled.
void CloseBackdrop(HWND backdrop);

// Waits for a message box with the caption; returns its text and presses
// the button.
std::string Answer(const winui::Process& process, const std::string& caption, int button);

// The whole install as a person clicks it: Yes, the wizard, OK on the
// completion message. Returns the completion text.
std::string Install(Run& run, const std::string& caption, const std::string& installDir = "");

// A top-level window's class and caption, read without a message to it:
// its program may be waiting on the test.
std::string Seen(HWND window);

// Runs the program with the arguments (from its folder) to its end or its
// first window: a run that must show none, where a message box would
// wait for a person, is then ended at once. Returns the exit code (-1
// when ended); the windows seen shown go into windows.
long RunWatched(const std::string& exe, const std::string& arguments,
                std::vector<std::string>* windows);

// Waits for the program to end while watching its windows: a window fails
// the test (it would wait for a person) and ends the program.
long ExitShowingNothing(winui::Process& process);

// text with every "{dir}" replaced by dir: the tables of silent runs name
// their test's folder so.
std::string Expand(std::string text, const std::string& dir);

// The uninstaller copy started with the script path as its command line.
winui::Process StartUninstaller(const std::string& commandLine);

using fixture::SectionLines;

// A registry text value, or "<missing>".
std::string RegistryText(HKEY hive, const std::string& key, const std::string& name);
bool RegistryKeyExists(HKEY hive, const std::string& key);

// A registry number (REG_DWORD), or -1 when there is none.
long long RegistryNumber(HKEY hive, const std::string& key, const std::string& name);

std::string WindowsDir();

// The Start Menu's Programs folders as setup's shell finds them: the
// registry's "User Shell Folders" values (and the "Shell Folders" copies
// older readers take), the all-users one in both registry views. Points
// them at common and user for the programs started afterwards; an empty
// text gives that folder Wine's default back. A folder that does not exist
// is one the shell cannot report.
void SetProgramsFolders(const std::string& common, const std::string& user);

// Both Programs folders inside the Windows directory, as on the systems
// whose Start Menu lies there; makes the folder and returns it.
std::string UseWindowsDirStartMenu();

// The all-users Programs folder the shell reports now.
std::string CommonProgramsFolder();

// No window manager runs on the test display: Wine would wait for one,
// up to two seconds, whenever a window is hidden (the wizard, the progress
// window), a stall no Windows has. After this, Wine draws the frames of the
// programs started afterwards itself, as in the demo. Returns whether the
// setting was made.
bool DrawOwnFrames();

// For test programs that expect the program group inside the Windows
// directory: register with ::testing::AddGlobalTestEnvironment.
class WindowsDirStartMenu : public ::testing::Environment {
 public:
  void SetUp() override { UseWindowsDirStartMenu(); }
};

}  // namespace flow
