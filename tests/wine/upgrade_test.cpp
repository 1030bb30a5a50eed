// Installing a product that is installed already: setup offers the
// directory it is in, and one uninstall entry always describes one
// installation. A move to another directory removes the earlier one first.
#include <gtest/gtest.h>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const std::string kUninstallList = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

enum class Choice { kSameDirectory, kMoveYes, kMoveNo };

struct UpgradeCase {
  const char* name;
  Choice choice;
};

class Upgrade : public ::testing::TestWithParam<UpgradeCase> {};

std::string Links(const std::string& linkFile) {
  return "[Links]\r\nlinka=app.exe\r\nlinkfilea=" + linkFile + "\r\n";
}

// The entry's quiet command, run as it stands, leaves neither the
// installation in dir nor the entry.
void ExpectQuietlyRemoved(const std::string& entry, const std::string& dir) {
  winui::Process uninstall = winui::StartCommandLine(
      flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "QuietUninstallString"));
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(dir));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
}

TEST_P(Upgrade, OneEntryDescribesOneInstallation) {
  const UpgradeCase& c = GetParam();
  const std::string name = c.name;
  const std::string dir = TestDir();
  const std::string a = dir + "\\A", b = dir + "\\B";
  const std::string entry = kUninstallList + name;
  const std::string settings = "Software\\Example Software\\" + name + "\\settings";
  const std::string group = bad::GroupFolder(name);
  CreateDirectoryA((dir + "\\one").c_str(), nullptr);
  CreateDirectoryA((dir + "\\two").c_str(), nullptr);

  flow::Run first = flow::StartSetup(bad::WriteProductSetup(
      dir + "\\one", bad::Script(name, dir + "\\Default", "2", Links("One.LNK")),
      {{"app.exe", "v1"}, {"old\\old.txt", "old"}}));
  flow::Install(first, name + " Setup", a);
  ASSERT_EQ(winui::WaitForExit(first.process), 0);
  // The product's own settings, which a move keeps.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settings.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // The second setup offers the installed directory, not its DefDir.
  flow::Run second = flow::StartSetup(bad::WriteProductSetup(
      dir + "\\two", bad::Script(name, dir + "\\Default", "2", Links("Two.LNK")),
      {{"app.exe", "v2"}, {"new.txt", "new"}}));
  flow::AnswerQuestion(second, name + " Setup", true);
  HWND wizard = flow::WaitForWizard(second);
  ASSERT_NE(wizard, nullptr);
  HWND where = flow::WalkToWherePage(second, wizard);
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(winui::ControlText(where, 1024), a);
  if (c.choice != Choice::kSameDirectory) winui::SetControlText(where, 1024, b);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  if (c.choice != Choice::kSameDirectory) {
    EXPECT_EQ(flow::Answer(second.process, "Setup", c.choice == Choice::kMoveYes ? IDYES : IDNO),
              name + " is installed in\n" + a + "\n\nRemove it there and install it in\n" + b + "?");
  }
  if (c.choice == Choice::kMoveNo) {
    // No keeps the page with the typed directory; nothing has changed.
    EXPECT_NE(flow::WaitForPage(wizard, "Where to install?"), nullptr);
    EXPECT_EQ(winui::ControlText(winui::CurrentPage(wizard), 1024), b);
    EXPECT_EQ(ReadBytes(a + "\\app.exe"), "v1");
    ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kCancel));
    EXPECT_EQ(winui::WaitForExit(second.process), 0);
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(ReadBytes(a + "\\app.exe"), "v1");
    EXPECT_TRUE(Exists(a + "\\Uninstal.inf"));
    EXPECT_TRUE(Exists(group + "\\One.LNK"));
    EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), a);
    return;
  }
  ASSERT_NE(flow::WaitForPage(wizard, "Install"), nullptr);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kFinish));
  flow::Answer(second.process, "Setup Complete", IDOK);
  EXPECT_EQ(winui::WaitForExit(second.process), 0);

  const std::string now = c.choice == Choice::kMoveYes ? b : a;
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), now);
  EXPECT_EQ(ReadBytes(now + "\\app.exe"), "v2");
  EXPECT_EQ(ReadBytes(now + "\\new.txt"), "new");
  EXPECT_TRUE(Exists(group + "\\Two.LNK"));
  EXPECT_TRUE(flow::RegistryKeyExists(HKEY_CURRENT_USER, settings));
  if (c.choice == Choice::kMoveYes) {
    // The earlier installation went by its own log: nothing of it is left,
    // and the one log names only what the new one placed.
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(group + "\\One.LNK"));
    EXPECT_EQ(flow::SectionLines(b + "\\Uninstal.inf", "Uninstall"),
              (std::vector<std::string>{"filea=" + b + "\\app.exe", "fileb=" + b + "\\new.txt",
                                        "filec=" + b + "\\License.txt",
                                        "filed=" + b + "\\Uninstal.inf", "dir=" + b,
                                        "linkdir=" + group, "filee=" + group + "\\Two.LNK"}));
  } else {
    // Into the same directory: one log for both, as before.
    EXPECT_EQ(ReadBytes(a + "\\old\\old.txt"), "old");
    EXPECT_TRUE(Exists(group + "\\One.LNK"));
  }

  // Its uninstaller takes everything, of both installations where they
  // were merged.
  ExpectQuietlyRemoved(entry, now);
  EXPECT_FALSE(Exists(group));
}

// Unattended runs follow the same rule: without /D= an installed product
// is installed over where it is, and /D= elsewhere moves it, asking nobody.
TEST(Upgrade, UnattendedRunsKeepOneInstallation) {
  const std::string name = "Unattended";
  const std::string dir = TestDir();
  const std::string a = dir + "\\A", b = dir + "\\B";
  const std::string entry = kUninstallList + name;
  CreateDirectoryA((dir + "\\one").c_str(), nullptr);
  CreateDirectoryA((dir + "\\two").c_str(), nullptr);
  const std::string first = bad::WriteProductSetup(
      dir + "\\one", bad::Script(name, dir + "\\Default", "2", Links("One.LNK")),
      {{"app.exe", "v1"}, {"old.txt", "old"}});
  const std::string second = bad::WriteProductSetup(
      dir + "\\two", bad::Script(name, dir + "\\Default", "1", Links("Two.LNK")),
      {{"app.exe", "v2"}});
  auto run = [](const std::string& exe, const std::string& switches) {
    winui::Process process = winui::Start(exe, switches, exe.substr(0, exe.rfind('\\')));
    return winui::WaitForExit(process);
  };

  ASSERT_EQ(run(first, "/S /D=" + a), 0);
  ASSERT_EQ(run(second, "/S"), 0);
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), a);
  EXPECT_EQ(ReadBytes(a + "\\app.exe"), "v2");
  EXPECT_EQ(ReadBytes(a + "\\old.txt"), "old");
  EXPECT_FALSE(Exists(dir + "\\Default"));

  ASSERT_EQ(run(second, "/S /D=" + b), 0);
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), b);
  EXPECT_EQ(ReadBytes(b + "\\app.exe"), "v2");
  EXPECT_FALSE(Exists(b + "\\old.txt"));

  ExpectQuietlyRemoved(entry, b);
}

INSTANTIATE_TEST_SUITE_P(Choices, Upgrade,
                         ::testing::Values(UpgradeCase{"Same", Choice::kSameDirectory},
                                           UpgradeCase{"MoveYes", Choice::kMoveYes},
                                           UpgradeCase{"MoveNo", Choice::kMoveNo}),
                         [](const ::testing::TestParamInfo<UpgradeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
