#include "tests/wine/setup_flow.h"

#include <gtest/gtest.h>

#include "tests/wine/fixture.h"

namespace flow {

Run StartSetup(const std::string& exe) {
  Run run;
  run.programDir = exe.substr(0, exe.find_last_of('\\'));
  run.process = winui::Start(exe, "", run.programDir);
  EXPECT_TRUE(run.process.handle) << exe;
  return run;
}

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
  if (winui::WaitUntil([&] { return winui::PressWizardButton(wizard, button); })) return true;
  ADD_FAILURE() << winui::WizardButtonName(button) << " not available";
  return false;
}

HWND WalkToWherePage(Run& run, HWND wizard) {
  if (!WaitForPage(wizard, "Welcome to Setup")) return nullptr;
  if (!Press(wizard, winui::WizardButton::kNext)) return nullptr;
  HWND license = winui::WaitForWindow(
      run.process, [](HWND w) { return winui::WindowText(w) == "Software License Agreement"; });
  if (!license) {
    ADD_FAILURE() << "no licence dialog";
    return nullptr;
  }
  winui::PressButton(license, 101);
  return WaitForPage(wizard, "Where to install?");
}

bool WalkWizard(Run& run, const std::string& installDir) {
  HWND wizard = WaitForWizard(run);
  if (!wizard) return false;
  HWND where = WalkToWherePage(run, wizard);
  if (!where) return false;
  if (!installDir.empty()) winui::SetControlText(where, 1024, installDir);
  if (!Press(wizard, winui::WizardButton::kNext)) return false;
  if (!WaitForPage(wizard, "Install")) return false;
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

void CloseBackdrop(HWND backdrop) {
  DWORD_PTR ignored;
  EXPECT_TRUE(SendMessageTimeoutA(backdrop, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL,
                                  winui::kPatience, &ignored));
  if (IsWindow(backdrop)) {
    SendMessageTimeoutA(backdrop, WM_CLOSE, 0, 0, SMTO_NORMAL, winui::kPatience, &ignored);
  }
}

winui::Process StartUninstaller(const std::string& commandLine) {
  return winui::Start(WindowsDir() + "\\Vluninst.exe", commandLine);
}

std::string RegistryText(HKEY hive, const std::string& key, const std::string& name) {
  char value[1024] = {};
  DWORD size = sizeof value;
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

std::string WindowsDir() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, sizeof dir);
  return dir;
}

}  // namespace flow
