// Hostile lengths, run as a person meets them: the setup program's folder,
// product names, the longest install directory and [Links] values each work
// whole up to their limit and are refused or passed over cleanly beyond
// it. The uninstaller's command-line and product-name lengths are in
// robustness_test; stored names of 255 and 256 characters in payload_test;
// typed install directories that are refused in install_dir_test.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

// Program groups go inside the Windows directory, where bad::GroupFolder
// looks.
::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A setup program of the given product in dir, with one payload file.
std::string WriteSetupOf(const std::string& dir, const std::string& appName,
                         const std::string& defDir, const std::string& more = "") {
  return bad::WriteProductSetup(dir, bad::Script(appName, defDir, "1", more),
                                {{"app.exe", "MZ app"}});
}

std::string Question(const std::string& appName) {
  return "If you have a previous version of " + appName +
         " running,\nyou must exit it before running this setup program.  Continue?";
}

// The folder the setup program lies in, by its length: the folder, a
// backslash and "Uninstal.inf" make the script path, and with
// "\Setup.exe" the program's own path.
struct FolderCase {
  size_t length;
  const char* message;  // null: the setup program runs
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.length << " characters"; }

class ProgramFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolder, FitsUpToAScriptPathOf255Characters) {
  const FolderCase& c = GetParam();
  const std::string folder = bad::FolderOfLength(TestDir(), c.length);
  winui::Process process = winui::Start(WriteSetupOf(folder, "Deep", "C:\\Deep"), "", folder);
  const std::string script = folder + "\\Uninstal.inf";
  if (!c.message) {
    HWND question = winui::WaitForDialog(process, "Deep Setup");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(ReadBytes(script), bad::Script("Deep", "C:\\Deep", "1"));
    EXPECT_EQ(ReadBytes(folder + "\\License.txt"), kLicense);
    winui::PressButton(question, IDNO);
    EXPECT_EQ(winui::WaitForExit(process), 0);
  } else {
    bad::ExpectMessagesThenExit(process, {{"Setup Error", c.message}});
  }
  EXPECT_FALSE(Exists(script));
  EXPECT_FALSE(Exists(folder + "\\License.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ProgramFolder,
    ::testing::Values(FolderCase{242, nullptr},
                      FolderCase{243, "The folder of this setup program has too long a path.\n"
                                      "Move the setup program to a shorter path and start it again."},
                      // The program's own path of 256 characters does not fit
                      // the 256 bytes it is taken into.
                      FolderCase{246, "This program has too long a path.\n"
                                      "Move it to a shorter path and start it again."}));

// The longest product name: every text that holds it shows it whole, in
// setup and in the uninstaller.
TEST(ProductName, Of125CharactersInstallsAndUninstallsWhole) {
  const std::string dir = TestDir();
  const std::string name = "Product" + std::string(118, 'n');
  const std::string target = dir + "\\target";
  flow::Run run = flow::StartSetup(WriteSetupOf(dir, name, target));
  EXPECT_EQ(flow::AnswerQuestion(run, name + " Setup", true), Question(name));
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion(name)});
  EXPECT_TRUE(Exists(bad::GroupFolder(name)));
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, kUninstallList + name, "DisplayName"),
            name + " - 1.0");

  winui::Process uninstall = flow::StartUninstaller(target + "\\Uninstal.inf");
  bad::ExpectMessagesThenExit(
      uninstall,
      {{"Uninstall", "Are you sure you want to completely\nremove " + name + " from your computer?",
        IDYES},
       {"Uninstall", name + " has been uninstalled."}});
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(bad::GroupFolder(name)));
}

// Names that do not fit are refused as soon as the script is read: no
// question, nothing installed, the script and licence gone again.
class ProductName : public ::testing::TestWithParam<size_t> {};

TEST_P(ProductName, IsRefusedBeforeTheQuestion) {
  const std::string dir = TestDir();
  const std::string name(GetParam(), 'n');
  winui::Process process = winui::Start(WriteSetupOf(dir, name, dir + "\\target"), "", dir);
  bad::ExpectMessagesThenExit(
      process, {{"Setup Error", name.empty() ? "The setup script names no product."
                                             : "The product name in the setup script is too long."}});
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
  EXPECT_FALSE(Exists(dir + "\\target"));
  if (!name.empty()) EXPECT_FALSE(Exists(bad::GroupFolder(name.substr(0, 254))));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ProductName, ::testing::Values(0, 126, 194, 200, 300));

// The longest install directory: the script's logged path is 255
// characters, and the uninstaller, given it in quotes, removes everything.
TEST(InstallDirectory, Of242CharactersInstallsAndUninstallsWhole) {
  const std::string dir = TestDir();
  const std::string target = bad::FolderOfLength(dir, 242);
  RemoveDirectoryA(target.c_str());
  flow::Run run = flow::StartSetup(WriteSetupOf(dir, "Wide", dir + "\\short"));
  flow::AnswerQuestion(run, "Wide Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run, target));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion("Wide")});
  const std::string script = target + "\\Uninstal.inf";
  ASSERT_EQ(script.size(), 255u);
  EXPECT_EQ(ReadBytes(target + "\\app.exe"), "MZ app");
  EXPECT_EQ(flow::SectionLines(script, "Uninstall"),
            (std::vector<std::string>{"filea=" + target + "\\app.exe",
                                      "fileb=" + target + "\\License.txt", "filec=" + script,
                                      "dir=" + target, "linkdir=" + bad::GroupFolder("Wide")}));

  winui::Process uninstall = flow::StartUninstaller("\"" + script + "\"");
  bad::ExpectMessagesThenExit(
      uninstall,
      {{"Uninstall", "Are you sure you want to completely\nremove Wide from your computer?", IDYES},
       {"Uninstall", "Wide has been uninstalled."}});
  EXPECT_FALSE(Exists(target));
}

// The names in a folder, sorted by length.
std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names = Listing(dir);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return names;
}

// Pairs whose target or shortcut path would pass 255 characters, and pairs
// without a shortcut file name, are passed over; the walk goes on.
TEST(Links, FitUpTo255CharactersAndTheRestArePassedOver) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\t";
  const std::string group = bad::GroupFolder("Linked");
  // Value lengths that bring installDir\value and group\linkfile to n.
  auto value = [&](size_t n) { return std::string(n - target.size() - 1 - 4, 'v') + ".exe"; };
  auto file = [&](size_t n) { return std::string(n - group.size() - 1 - 4, 'f') + ".LNK"; };
  const std::string links = "[Links]\r\nlinka=" + value(255) + "\r\nlinkfilea=Fits.LNK\r\n" +
                            "linkb=" + value(256) + "\r\nlinkfileb=Over.LNK\r\n" +
                            "linkc=app.exe\r\nlinkfilec=" + file(255) + "\r\n" +
                            "linkd=app.exe\r\nlinkfiled=" + file(256) + "\r\n" +
                            "linke=app.exe\r\n" +
                            "linkf=app.exe\r\nlinkfilef=NoDot\r\n";
  flow::Run run = flow::StartSetup(WriteSetupOf(dir, "Linked", target, links));
  flow::AnswerQuestion(run, "Linked Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion("Linked")});

  std::vector<std::string> log = flow::SectionLines(target + "\\Uninstal.inf", "Uninstall");
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 5, log.end()),
            (std::vector<std::string>{"filed=" + group + "\\Fits.LNK",
                                      "filee=" + group + "\\" + file(255),
                                      "filef=" + group + "\\NoDot"}));
  Link fits = ReadLink(group + "\\Fits.LNK");
  ASSERT_TRUE(fits.loaded);
  EXPECT_EQ(_stricmp(fits.path.c_str(), (target + "\\" + value(255)).c_str()), 0) << fits.path;
  EXPECT_EQ(fits.description, "Fits");
  Link longName = ReadLink(group + "\\" + file(255));
  ASSERT_TRUE(longName.loaded);
  EXPECT_EQ(longName.description, file(255).substr(0, file(255).size() - 4));
  EXPECT_EQ(ReadLink(group + "\\NoDot").description, "NoDot");
  EXPECT_EQ(FileNames(group), (std::vector<std::string>{"NoDot", "Fits.LNK", file(255)}));
}

}  // namespace

