// The uninstaller without a person: /S removes without a question or a
// message and tells the outcome by its exit code alone; other switches
// are refused.
#include <gtest/gtest.h>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const std::string kUninstallList = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The exit codes a deployment tool reads.
const long kRemoved = 0;
const long kSomethingLeft = 16;
const long kUnknownSwitch = 1639;

// Waits for the program to end while watching its windows all along. A
// window fails the test (a message box would wait for a person for ever)
// and ends the program. Returns the exit code.
long ExitShowingNothing(winui::Process& process) {
  HWND shown = winui::WaitForWindow(process, [](HWND) { return true; });
  EXPECT_EQ(shown, nullptr) << "shown: " << winui::WindowText(shown) << " "
                            << winui::Escaped(winui::MessageText(shown));
  return winui::WaitForExit(process, shown ? 0 : winui::kPatience);
}

struct HeldCase {
  const char* name;
  bool holdFile;  // data.txt held open without sharing through the run
  long exitCode;
};

class QuietUninstall : public ::testing::TestWithParam<HeldCase> {};

// Started exactly as the registry's QuietUninstallString reads, as a
// deployment tool starts it: everything logged goes, the entry with both
// commands goes, and only a file that cannot go shows, in the exit code.
TEST_P(QuietUninstall, RegisteredCommandRemovesWithoutAWindow) {
  const HeldCase& c = GetParam();
  const std::string dir = TestDir();
  const std::string target = dir + "\\Program Files\\" + c.name;
  flow::Run run = flow::StartSetup(bad::WriteProductSetup(
      dir, bad::Script(c.name, target, "3", "[Links]\r\nlinka=app.exe\r\nlinkfilea=App.LNK\r\n"),
      {{"app.exe", "app"}, {"data.txt", "data"}, {"sub\\more.txt", "more"}}));
  flow::Install(run, std::string(c.name) + " Setup");
  ASSERT_EQ(winui::WaitForExit(run.process), 0);

  const std::string entry = kUninstallList + c.name;
  const std::string uninstaller = flow::WindowsDir() + "\\Vluninst.exe";
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "UninstallString"),
            uninstaller + " " + target + "\\uninstal.inf");
  const std::string quiet = flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "QuietUninstallString");
  ASSERT_EQ(quiet, uninstaller + " /S " + target + "\\uninstal.inf");

  HANDLE held = INVALID_HANDLE_VALUE;
  if (c.holdFile) {
    held = CreateFileA((target + "\\data.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  }
  winui::Process uninstall = winui::StartCommandLine(quiet);
  ASSERT_TRUE(uninstall.handle);
  EXPECT_EQ(ExitShowingNothing(uninstall), c.exitCode);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

  EXPECT_FALSE(Exists(target + "\\app.exe"));
  EXPECT_FALSE(Exists(target + "\\sub"));
  EXPECT_FALSE(Exists(target + "\\Uninstal.inf"));
  EXPECT_EQ(Exists(target + "\\data.txt"), c.holdFile);
  EXPECT_EQ(Exists(target), c.holdFile);
  EXPECT_FALSE(Exists(bad::GroupFolder(c.name)));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
  EXPECT_TRUE(Exists(uninstaller));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, QuietUninstall,
                         ::testing::Values(HeldCase{"Quiet", false, kRemoved},
                                           HeldCase{"Held", true, kSomethingLeft}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

struct SwitchCase {
  const char* label;
  std::string arguments;  // %s stands for the script's path
  long exitCode;
  std::string message;  // the one message shown (caption Uninstall), or none
  bool removed;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.label; }

class Switches : public ::testing::TestWithParam<SwitchCase> {};

// The command line as a person or a tool types it. An installation logged
// by hand: a file and the script, in a folder of the test's own.
TEST_P(Switches, OnlySlashSBeforeThePathRemovesSilently) {
  const SwitchCase& c = GetParam();
  const std::string target = TestDir() + "\\with blank";
  const std::string script = target + "\\Uninstal.inf";
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\a.txt", "a");
  WriteBytes(script, "[Install]\r\nAppName=Switch\r\n[Uninstall]\r\nfilea=" + target +
                         "\\a.txt\r\nfileb=" + script + "\r\ndir=" + target + "\r\n");
  bad::PlaceUninstaller();

  std::string arguments = c.arguments;
  const size_t at = arguments.find("%s");
  if (at != std::string::npos) arguments.replace(at, 2, script);
  winui::Process uninstall = flow::StartUninstaller(arguments);
  ASSERT_TRUE(uninstall.handle);
  if (c.message.empty()) {
    EXPECT_EQ(ExitShowingNothing(uninstall), c.exitCode);
  } else {
    EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), c.message);
    EXPECT_EQ(winui::WaitForExit(uninstall), c.exitCode);
  }
  EXPECT_EQ(Exists(target), !c.removed);
  EXPECT_EQ(Exists(target + "\\a.txt"), !c.removed);
}

const char kUnknown[] = "Unknown switch.\nUse: Vluninst.exe [/S] script";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Switches,
    ::testing::Values(
        SwitchCase{"slash S", "/S %s", kRemoved, "", true},
        SwitchCase{"small s, quoted path", "/s \"%s\"", kRemoved, "", true},
        SwitchCase{"blanks after the switch", "/S   %s", kRemoved, "", true},
        SwitchCase{"no path", "/S", kSomethingLeft, "", false},
        SwitchCase{"no such script", "/S C:\\nowhere\\Uninstal.inf", kSomethingLeft, "", false},
        SwitchCase{"another switch after it", "/S /X %s", kUnknownSwitch, "", false},
        SwitchCase{"another switch before it", "/X /S %s", kUnknownSwitch, "", false},
        SwitchCase{"a path too long", "/S C:\\" + std::string(300, 'x') + "\\Uninstal.inf",
                   kSomethingLeft, "", false},
        SwitchCase{"unknown switch", "/X %s", kUnknownSwitch, kUnknown, false},
        SwitchCase{"switch with more letters", "/Silent %s", kUnknownSwitch, kUnknown, false},
        SwitchCase{"bare slash", "/ %s", kUnknownSwitch, kUnknown, false}));

}  // namespace
