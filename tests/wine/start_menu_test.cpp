// Where the program group goes on a prefix with Wine's own shell folders,
// today's layout: the all-users Programs folder, else the user's, else the
// Start Menu inside the Windows directory. The uninstaller removes the group
// wherever setup put it. Also the uninstall entry as today's list of
// installed programs reads it, after a real installation.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string UserProgramsFolder() {
  char folder[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

struct Installed {
  std::string target, script;
};

// Installs name from dir into dir\target with two shortcuts and files of
// 1,024 and 1,025 bytes, and checks the log's group entries against group.
Installed InstallWithShortcuts(const std::string& dir, const std::string& name,
                               const std::string& group) {
  const std::string target = dir + "\\target";
  flow::Run run = flow::StartSetup(bad::WriteProductSetup(
      dir,
      bad::Script(name, target, "2",
                  "[Links]\r\nlinka=app.exe\r\nlinkfilea=App.LNK\r\nlinkb=notes.txt\r\n"
                  "linkfileb=Notes.LNK\r\n"),
      {{"app.exe", std::string(1024, 'a')}, {"notes.txt", std::string(1025, 'n')}}));
  flow::Install(run, name + " Setup");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  const std::string script = target + "\\Uninstal.inf";
  std::vector<std::string> log = flow::SectionLines(script, "Uninstall");
  // Two files, licence, script and dir come first.
  log.erase(log.begin(), log.begin() + std::min<size_t>(5, log.size()));
  EXPECT_EQ(log, (std::vector<std::string>{"linkdir=" + group, "filee=" + group + "\\App.LNK",
                                           "filef=" + group + "\\Notes.LNK"}));
  Link link = ReadLink(group + "\\App.LNK");
  EXPECT_TRUE(link.loaded);
  EXPECT_EQ(_stricmp(link.path.c_str(), (target + "\\app.exe").c_str()), 0) << link.path;
  EXPECT_TRUE(Exists(group + "\\Notes.LNK"));
  return {target, script};
}

void Uninstall(const Installed& installed, const std::string& name) {
  winui::Process uninstall = flow::StartUninstaller(installed.script);
  flow::Answer(uninstall, "Uninstall", IDYES);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), name + " has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(installed.target));
}

}  // namespace

TEST(StartMenu, GroupGoesIntoTheAllUsersProgramsFolderAndLeavesWithTheProduct) {
  const std::string programs = flow::CommonProgramsFolder();
  // Wine's own layout, which the Start Menu of today shows.
  ASSERT_FALSE(programs.empty());
  ASSERT_NE(_strnicmp(programs.c_str(), flow::WindowsDir().c_str(), flow::WindowsDir().size()), 0)
      << programs;
  const std::string group = programs + "\\Listed";
  const Installed installed = InstallWithShortcuts(TestDir(), "Listed", group);
  EXPECT_FALSE(Exists(flow::WindowsDir() + "\\Start Menu\\Programs\\Listed"));

  const std::string entry = std::string(kUninstallList) + "Listed";
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "DisplayName"), "Listed - 1.0");
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "Publisher"), "Example Software");
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "DisplayVersion"), "1.0");
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), installed.target);
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "DisplayIcon"),
            installed.target + "\\app.exe");
  // 2,049 bytes, rounded up.
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, entry, "EstimatedSize"), 3);
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, entry, "NoModify"), 1);
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, entry, "NoRepair"), 1);

  Uninstall(installed, "Listed");
  EXPECT_FALSE(Exists(group));
  EXPECT_TRUE(Exists(programs));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
}

// A Programs folder that does not exist is one the shell cannot report;
// setup then takes the next place.
enum class Missing { kAllUsers, kBoth };

class StartMenuFallback : public ::testing::TestWithParam<Missing> {};

TEST_P(StartMenuFallback, GroupGoesToTheNextPlaceAndLeavesWithTheProduct) {
  const std::string dir = TestDir();
  const std::string user = UserProgramsFolder();
  std::string programs = user;
  if (GetParam() == Missing::kAllUsers) {
    flow::SetProgramsFolders(dir + "\\no common programs", "");
  } else {
    flow::SetProgramsFolders(dir + "\\no common programs", dir + "\\no programs");
    programs = flow::WindowsDir() + "\\Start Menu\\Programs";
    CreateDirectoryA((flow::WindowsDir() + "\\Start Menu").c_str(), nullptr);
    CreateDirectoryA(programs.c_str(), nullptr);
  }
  const std::string name = GetParam() == Missing::kAllUsers ? "Mine" : "Classic";
  const Installed installed = InstallWithShortcuts(dir, name, programs + "\\" + name);
  Uninstall(installed, name);
  EXPECT_FALSE(Exists(programs + "\\" + name));
  flow::SetProgramsFolders("", "");
}

INSTANTIATE_TEST_SUITE_P(Places, StartMenuFallback,
                         ::testing::Values(Missing::kAllUsers, Missing::kBoth),
                         [](const ::testing::TestParamInfo<Missing>& info) {
                           return info.param == Missing::kAllUsers ? "AllUsersMissing"
                                                                   : "BothMissing";
                         });
