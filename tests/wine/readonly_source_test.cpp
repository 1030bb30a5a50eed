// Setup started from a folder it cannot write (a disc, a mounted image, a
// read-only share): the script and the licence go into a private folder
// under the user's temporary folder, the run goes on as from a writable
// folder, and however it ends that folder goes again. Drives mapped by
// scripts/wine-test: W: a writable folder, which V: and C:\readonly show
// through a read-only mount; the tests write the setup through W:.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kName[] = "Disc";
const char kEntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Disc";

const std::vector<Entry> kPayload = {{"Disc.exe", std::string(200, 'd') + "end"},
                                     {"docs\\Readme.txt", "read me"}};

std::string TempDir() {
  char path[MAX_PATH] = {};
  GetTempPathA(sizeof path, path);
  std::string dir = path;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

// The entries of now that were not in before.
std::vector<std::string> Added(const std::vector<std::string>& before,
                               const std::vector<std::string>& now) {
  std::vector<std::string> added;
  for (const std::string& name : now) {
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  }
  return added;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

enum class How { kInstall, kCancel, kNo, kSilent };

struct Case {
  const char* label;
  const char* folder;  // the setup's folder: V:\, C:\readonly, or W:\ (writable)
  How how;
  std::string switches = "";  // of a silent run; {dir} is the test's folder
  long exitCode = 0;
  int fileNum = 2;  // the script's; more than the payload's 2 fails the install
  std::function<void(const std::string& target)> arrange = nullptr;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

HANDLE held = INVALID_HANDLE_VALUE;

const char kLog[] = " /LOG={dir}\\setup.log";

std::vector<Case> Cases() {
  return {
      {"installs from a read-only folder", "C:\\readonly", How::kInstall},
      {"installs from a drive mapped to a read-only folder", "V:", How::kInstall},
      {"installs silently from a read-only folder", "C:\\readonly", How::kSilent,
       std::string("/S") + kLog},
      {"installs silently from a read-only drive", "V:", How::kSilent, std::string("/S") + kLog},
      {"Cancel in the wizard", "V:", How::kCancel},
      {"No to the previous-version question", "C:\\readonly", How::kNo},
      {"a file that cannot be written", "V:", How::kSilent, std::string("/S") + kLog, 29, 2,
       [](const std::string& target) {
         CreateDirectoryA(target.c_str(), nullptr);
         WriteBytes(target + "\\Disc.exe", "old");
         held = CreateFileA((target + "\\Disc.exe").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
         EXPECT_NE(held, INVALID_HANDLE_VALUE);
       }},
      {"a missing product entry", "V:", How::kSilent, std::string("/S") + kLog, 1392, 3},
      {"a directory refused", "V:", How::kSilent, std::string("/S") + kLog + " /D=Relative",
       267},
      {"a refused switch", "V:", How::kSilent, std::string("/S") + kLog + " /X", 1639},
      // Where the folder takes them, nothing changes: the script and the
      // licence lie beside the program.
      {"a writable folder uses no private folder", "W:", How::kInstall},
  };
}

class ReadOnlySource : public ::testing::TestWithParam<Case> {};

TEST_P(ReadOnlySource, UsesAPrivateTemporaryFolderAndLeavesNothing) {
  const Case& c = GetParam();
  if (!Exists("W:\\") || !Exists("V:\\")) {
    GTEST_SKIP() << "W: and V: are not mapped (scripts/wine-test could not mount them)";
  }
  const bool writable = std::string(c.folder) == "W:";
  const std::string dir = TestDir();
  const std::string target = dir + "\\App";
  bad::RemoveProduct(kName);
  for (const std::string& name : Listing("W:\\")) DeleteFileA(("W:\\" + name).c_str());
  const std::string script = bad::Script(kName, target, std::to_string(c.fileNum),
                                         "[Links]\r\nlinka=Disc.exe\r\nlinkfilea=Disc.LNK\r\n");
  bad::WriteProductSetup("W:", script, kPayload);
  const std::string exe = std::string(c.folder) + "\\Setup.exe";
  ASSERT_TRUE(Exists(exe));
  if (!writable) {
    ASSERT_FALSE(CreateDirectoryA((std::string(c.folder) + "\\probe").c_str(), nullptr))
        << c.folder << " is writable";
  }
  if (c.arrange) c.arrange(target);
  const std::string temp = TempDir();
  const std::vector<std::string> before = Listing(temp);

  // While the question or the wizard is up: the script and the licence in
  // one new folder of the temporary folder, or beside the program.
  auto expectPlaced = [&] {
    const std::vector<std::string> added = Added(before, Listing(temp));
    std::string folder = std::string(c.folder);
    if (!writable) {
      ASSERT_EQ(added.size(), 1u) << "new in " << temp;
      folder = temp + "\\" + added[0];
      EXPECT_EQ(Sorted(Listing(folder)), (std::vector<std::string>{"License.txt", "Uninstal.inf"}));
    } else {
      EXPECT_EQ(added, std::vector<std::string>{});
    }
    EXPECT_EQ(ReadBytes(folder + "\\License.txt"), kLicense);
    EXPECT_EQ(ReadBytes(folder + "\\Uninstal.inf"), script);
  };

  if (c.how == How::kSilent) {
    std::vector<std::string> windows;
    EXPECT_EQ(flow::RunWatched(exe, flow::Expand(c.switches, dir), &windows), c.exitCode);
    EXPECT_EQ(windows, std::vector<std::string>{});
  } else {
    flow::Run run = flow::StartSetup(exe);
    HWND question = winui::WaitForDialog(run.process, "Disc Setup");
    ASSERT_NE(question, nullptr);
    expectPlaced();
    winui::PressButton(question, c.how == How::kNo ? IDNO : IDYES);
    if (c.how == How::kCancel) {
      HWND wizard = flow::WaitForWizard(run);
      ASSERT_NE(wizard, nullptr);
      expectPlaced();
      flow::Press(wizard, winui::WizardButton::kCancel);
    } else if (c.how == How::kInstall) {
      EXPECT_TRUE(flow::WalkWizard(run, "", expectPlaced));
      flow::Answer(run.process, "Setup Complete", IDOK);
    }
    EXPECT_EQ(winui::WaitForExit(run.process), 0);
  }
  if (held != INVALID_HANDLE_VALUE) {
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }

  // Nothing left in the temporary folder, nor beside the program.
  EXPECT_EQ(Listing(temp), before);
  EXPECT_EQ(Listing("W:\\"), std::vector<std::string>{"Setup.exe"});
  if (c.how == How::kSilent) {
    const std::string log = ReadBytes(dir + "\\setup.log");
    // The script went into the private folder, unless the run was refused
    // before: a refused switch writes nothing, not even the log.
    EXPECT_EQ(log.find("Written: " + temp + "\\VL") != std::string::npos, c.exitCode != 1639)
        << log;
  }

  const bool installed = c.exitCode == 0 && (c.how == How::kInstall || c.how == How::kSilent);
  if (installed) {
    for (const Entry& file : kPayload) {
      EXPECT_EQ(ReadBytes(target + "\\" + file.name), file.content) << file.name;
    }
    EXPECT_EQ(ReadBytes(target + "\\License.txt"), kLicense);
    // Each file, the licence, the script, dir, linkdir and the shortcut.
    EXPECT_EQ(LogLines(target + "\\Uninstal.inf").size(), kPayload.size() + 5);
    EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, kEntryKey, "UninstallString"),
              flow::WindowsDir() + "\\Vluninst.exe " + target + "\\uninstal.inf");
    EXPECT_TRUE(Exists(bad::GroupFolder(kName) + "\\Disc.LNK"));
  } else {
    EXPECT_FALSE(Exists(target + "\\Uninstal.inf"));
    EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, kEntryKey));
    EXPECT_FALSE(Exists(bad::GroupFolder(kName)));
  }
  bad::RemoveProduct(kName);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlySource, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.index);
                         });

}  // namespace
