/*
 * Drives a running setup or uninstaller the way a person would, by waiting for its windows and
 * pressing their buttons, and reads or prepares the registry and shell folders around it. A test
 * starts a setup, answers its opening question, walks the wizard page by page and answers the
 * completion box, in that order, since each step waits for the window that the one before it
 * brings up. A step that misses its page, button or message box records a test failure and returns
 * null, false or an empty text, so the walk ends there instead of pressing on blindly.
 */
#include "tests/wine/setup_flow.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>

#include "tests/wine/fixture.h"

namespace flow {

Run StartSetup(const std::string& exe) {
  Run run;
  run.programDir = exe.substr(0, exe.find_last_of('\\'));
  run.process = winui::Start(exe, "", run.programDir);
  EXPECT_TRUE(run.process.handle) << exe << ": " << winui::DescribeProcess(run.process);
  return run;
}

// The text is read before the press, because the box is gone afterwards. Waiting for its end keeps
// a following search for the same caption from finding this box again.
std::string Answer(const winui::Process& process, const std::string& caption, int button) {
  HWND box = winui::WaitForDialog(process, caption);
  if (!box) {
    ADD_FAILURE() << "no message box \"" << caption << "\"";
    return "";
  }
  std::string text = winui::MessageText(box);
  winui::PressButton(box, button);
  winui::WaitUntil([&] { return !IsWindow(box); });
  return text;
}

std::string AnswerQuestion(Run& run, const std::string& caption, bool yes) {
  return Answer(run.process, caption, yes ? IDYES : IDNO);
}

HWND WaitForWizard(Run& run) {
  return winui::WaitForWindow(run.process, [](HWND w) { return winui::IsWizard(w); });
}

// The current page is read anew on each poll, since the wizard may still show the page before;
// only a page with the wanted caption is returned.
HWND WaitForPage(HWND wizard, const std::string& caption) {
  HWND page = nullptr;
  if (winui::WaitUntil([&] {
        page = winui::CurrentPage(wizard);
        return page && winui::WindowText(page) == caption;
      })) {
    return page;
  }
  ADD_FAILURE() << "page \"" << caption << "\" not shown";
  return nullptr;
}

// Pages set their buttons when they are shown; a press waits for that.
bool Press(HWND wizard, winui::WizardButton button) {
  // The press itself is the polled condition, so a button that is not ready yet is simply tried
  // again.
  if (winui::WaitUntil([&] { return winui::PressWizardButton(wizard, button); })) return true;
  ADD_FAILURE() << winui::WizardButtonName(button) << " not available";
  return false;
}

HWND WalkToWherePage(Run& run, HWND wizard) {
  if (!WaitForPage(wizard, "Welcome to Setup")) return nullptr;
  if (!Press(wizard, winui::WizardButton::kNext)) return nullptr;
  // The licence is a top-level dialog of its own and not a wizard page, so it is looked for among
  // the process's windows; the wizard moves on once it is answered.
  HWND license = winui::WaitForWindow(
      run.process, [](HWND w) { return winui::WindowText(w) == "Software License Agreement"; });
  if (!license) {
    ADD_FAILURE() << "no licence dialog";
    return nullptr;
  }
  winui::PressButton(license, 101);
  return WaitForPage(wizard, "Where to install?");
}

HWND WalkToInstallPage(Run& run, const std::string& installDir) {
  HWND wizard = WaitForWizard(run);
  if (!wizard) return nullptr;
  HWND where = WalkToWherePage(run, wizard);
  if (!where) return nullptr;
  // An empty installDir leaves the folder that setup proposes.
  if (!installDir.empty()) winui::SetControlText(where, 1024, installDir);
  if (!Press(wizard, winui::WizardButton::kNext)) return nullptr;
  if (!WaitForPage(wizard, "Install")) return nullptr;
  return wizard;
}

bool WalkWizard(Run& run, const std::string& installDir,
                const std::function<void()>& beforeFinish) {
  HWND wizard = WalkToInstallPage(run, installDir);
  if (!wizard) return false;
  // Runs while the Install page is still up, the last moment before Finish is pressed.
  if (beforeFinish) beforeFinish();
  return Press(wizard, winui::WizardButton::kFinish);
}

std::string Install(Run& run, const std::string& caption, const std::string& installDir) {
  AnswerQuestion(run, caption, true);
  EXPECT_TRUE(WalkWizard(run, installDir));
  return Answer(run.process, "Setup Complete", IDOK);
}

HWND Backdrop(const Run& run) {
  HWND backdrop = winui::WaitForWindow(
      run.process, [](HWND w) { return winui::ClassName(w) == "SetupWClass"; });
  EXPECT_NE(backdrop, nullptr) << "no backdrop window";
  return backdrop;
}

// The system menu's close command is tried first, and a plain WM_CLOSE only if the window outlives
// it. The timeouts keep a hung window from blocking the test.
void CloseBackdrop(HWND backdrop) {
  DWORD_PTR ignored;
  EXPECT_TRUE(SendMessageTimeoutA(backdrop, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL,
                                  winui::kPatience, &ignored));
  if (IsWindow(backdrop)) {
    SendMessageTimeoutA(backdrop, WM_CLOSE, 0, 0, SMTO_NORMAL, winui::kPatience, &ignored);
  }
}

std::string Seen(HWND window) {
  char caption[256] = {};
  GetWindowTextA(window, caption, sizeof caption);
  return winui::ClassName(window) + " \"" + caption + "\"";
}

long ExitShowingNothing(winui::Process& process) {
  HWND shown = winui::WaitForWindow(process, [](HWND) { return true; });
  // The streamed text is evaluated only when the check fails, so the null window of the good case
  // is never asked for its caption.
  EXPECT_EQ(shown, nullptr) << "shown: " << winui::WindowText(shown) << " "
                            << winui::Escaped(winui::MessageText(shown));
  return winui::WaitForExit(process, shown ? 0 : winui::kPatience);
}

std::string Expand(std::string text, const std::string& dir) {
  // Each search starts at the front again, so dir must not contain "{dir}" itself or the loop
  // would not end. With dir C:\T, "{dir}\a" becomes "C:\T\a".
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

long RunWatched(const std::string& exe, const std::string& arguments,
                std::vector<std::string>* windows) {
  winui::Process process = winui::Start(exe, arguments, exe.substr(0, exe.find_last_of('\\')));
  EXPECT_TRUE(process.handle) << exe;
  DWORD start = GetTickCount();
  // The list must come in empty, or the loop is skipped. The 1 ms wait is both the test for the
  // program's end and the pause between looks, short enough to catch brief windows. The unsigned
  // tick difference stays right when the counter wraps.
  while (windows->empty() && WaitForSingleObject(process.handle, 1) == WAIT_TIMEOUT &&
         GetTickCount() - start < winui::kPatience) {
    for (HWND window : winui::TopWindows(process.id)) {
      if (std::find(windows->begin(), windows->end(), Seen(window)) == windows->end()) {
        windows->push_back(Seen(window));
      }
    }
  }
  // A window would wait for a person: the program is ended at once.
  return winui::WaitForExit(process, windows->empty() ? winui::kPatience : 0);
}

winui::Process StartUninstaller(const std::string& commandLine) {
  return winui::Start(WindowsDir() + "\\Vluninst.exe", commandLine);
}

std::string RegistryText(HKEY hive, const std::string& key, const std::string& name) {
  char value[1024] = {};
  DWORD size = sizeof value;
  // A value of another type or one too long for the buffer also reads as "<missing>".
  if (RegGetValueA(hive, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  return value;
}

bool RegistryKeyExists(HKEY hive, const std::string& key) {
  HKEY opened;
  if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

long long RegistryNumber(HKEY hive, const std::string& key, const std::string& name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueA(hive, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    // A DWORD is never negative in the wider return type, so -1 cannot be mistaken for a stored
    // value.
    return -1;
  }
  return value;
}

std::string WindowsDir() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, sizeof dir);
  return dir;
}

// Returns void because ASSERT_EQ can only be used in such a function. An empty folder removes the
// value.
static void SetShellFolder(HKEY hive, REGSAM view, const char* name, const std::string& folder) {
  // The user values may hold variables; these are plain paths.
  const struct {
    const char* key;
    DWORD type;
  } places[] = {
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", REG_EXPAND_SZ},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", REG_SZ}};
  for (const auto& place : places) {
    HKEY opened;
    ASSERT_EQ(RegCreateKeyExA(hive, place.key, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS)
        << place.key;
    if (folder.empty()) {
      RegDeleteValueA(opened, name);
    } else {
      // The size of a registry string counts its closing null, hence the added one.
      RegSetValueExA(opened, name, 0, place.type, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>(folder.size() + 1));
    }
    RegCloseKey(opened);
  }
}

void SetProgramsFolders(const std::string& common, const std::string& user) {
  // 32-bit and 64-bit programs see separate machine-wide Software keys, so both are set; the
  // user's key is shared and needs no view.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    SetShellFolder(HKEY_LOCAL_MACHINE, view, "Common Programs", common);
  }
  SetShellFolder(HKEY_CURRENT_USER, 0, "Programs", user);
}

std::string UseWindowsDirStartMenu() {
  const std::string folder = WindowsDir() + "\\Start Menu\\Programs";
  // CreateDirectoryA makes one level only, so the parent comes first. Its result is ignored, as
  // the folders may exist already.
  CreateDirectoryA((WindowsDir() + "\\Start Menu").c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  SetProgramsFolders(folder, folder);
  EXPECT_EQ(CommonProgramsFolder(), folder);
  return folder;
}

bool DrawOwnFrames() {
  HKEY driver;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &driver, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // With "Managed" at N, Wine draws window frames itself instead of leaving them to the window
  // manager. The 2 bytes are the letter and its null.
  bool set = RegSetValueExA(driver, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2) ==
             ERROR_SUCCESS;
  RegCloseKey(driver);
  return set;
}

std::string CommonProgramsFolder() {
  char folder[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

}  // namespace flow
