// Products of more files than the 159 lettered log keys hold, installed and
// uninstalled as a person clicks through them: the boundary of the letters,
// a second installation merged past it, and a cancelled run taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "src/format/keys.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/large_product.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class LetterBoundary : public ::testing::TestWithParam<int> {};

// 158 files leave the last letter to the licence, 159 take it, 160 reach
// the first numbered key themselves; the script and the shortcut follow.
TEST_P(LetterBoundary, EveryFileIsLoggedAndRemoved) {
  const int count = GetParam();
  const std::string name = "Edge" + std::to_string(count);
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string group = bad::GroupFolder(name);
  bad::RemoveProduct(name);
  const std::vector<Entry> files = large::Files(count, 16, name);
  flow::Run run = flow::StartSetup(bad::WriteProductSetup(
      dir, bad::Script(name, target, std::to_string(count),
                       "[Links]\r\nlinka=" + files[0].name + "\r\nlinkfilea=First.LNK\r\n"),
      files));
  flow::Install(run, name + " Setup");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);

  std::vector<std::string> expected;
  for (const Entry& file : files) expected.push_back(target + "\\" + file.name);
  expected.push_back(target + "\\License.txt");
  expected.push_back(target + "\\Uninstal.inf");
  expected.push_back(group + "\\First.LNK");
  EXPECT_EQ(large::LoggedPaths(target + "\\Uninstal.inf"), expected);
  large::ExpectInstalled(target, files);

  EXPECT_EQ(large::Uninstall(target + "\\uninstal.inf"), name + " has been uninstalled.");
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(group));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallList + name));
}

INSTANTIATE_TEST_SUITE_P(Files, LetterBoundary, ::testing::Values(158, 159, 160));

// The second installation's log takes in every path of the first that it
// does not name itself, past the lettered keys, each once; the uninstaller
// then removes both sets.
TEST(LargeLog, SecondInstallMergesPastTheLetters) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string name = "Merged";
  const std::string group = bad::GroupFolder(name);
  bad::RemoveProduct(name);
  CreateDirectoryA((dir + "\\one").c_str(), nullptr);
  CreateDirectoryA((dir + "\\two").c_str(), nullptr);
  // The first has 180 files; the second 60 of the same names and 110 new.
  std::vector<Entry> first = large::Files(180, 12, "one");
  std::vector<Entry> second(first.begin(), first.begin() + 60);
  for (Entry& file : second) file.content = "two " + file.content;
  for (const Entry& file : large::Files(110, 10, "two")) {
    second.push_back({"new\\" + file.name, file.content});
  }
  flow::Run one = flow::StartSetup(bad::WriteProductSetup(
      dir + "\\one", bad::Script(name, target, "180", "[Links]\r\nlinka=x\r\nlinkfilea=One.LNK\r\n"),
      first));
  flow::Install(one, name + " Setup");
  EXPECT_EQ(winui::WaitForExit(one.process), 0);
  flow::Run two = flow::StartSetup(bad::WriteProductSetup(
      dir + "\\two", bad::Script(name, target, "170", "[Links]\r\nlinka=x\r\nlinkfilea=Two.LNK\r\n"),
      second));
  flow::Install(two, name + " Setup");
  EXPECT_EQ(winui::WaitForExit(two.process), 0);

  // The second run's own log, then what only the first placed.
  std::vector<std::string> expected;
  for (const Entry& file : second) expected.push_back(target + "\\" + file.name);
  expected.push_back(target + "\\License.txt");
  expected.push_back(target + "\\Uninstal.inf");
  expected.push_back(group + "\\Two.LNK");
  for (size_t i = 60; i < first.size(); ++i) expected.push_back(target + "\\" + first[i].name);
  expected.push_back(group + "\\One.LNK");
  EXPECT_EQ(large::LoggedPaths(target + "\\Uninstal.inf"), expected);
  large::ExpectInstalled(target, second);
  large::ExpectInstalled(target, std::vector<Entry>(first.begin() + 60, first.end()));

  EXPECT_EQ(large::Uninstall(target + "\\uninstal.inf"), name + " has been uninstalled.");
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(group));
}

HANDLE held = INVALID_HANDLE_VALUE;

// A cancel at a file that cannot be written takes back all that the run
// placed, past the lettered keys as before them: the files and the folders
// it made; the file that stood there before stays.
TEST(LargeLog, CancelledRunTakesBackMoreThanTheLetters) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string name = "Taken";
  bad::RemoveProduct(name);
  std::vector<Entry> files = large::Files(200, 20, name);
  files.push_back({"zz.txt", "new"});
  const std::string exe = bad::WriteProductSetup(dir, bad::Script(name, target, "201"), files);
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\zz.txt", "old");
  held = CreateFileA((target + "\\zz.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, name + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(
      run.process,
      {{"VLSetup",
        "Setup cannot write the file\n" + target +
            "\\zz.txt\nIt may be in use or read-only, or the disk may be full.",
        IDCANCEL},
       {"Setup Error", "Setup was cancelled. Nothing was installed."}});
  CloseHandle(held);
  EXPECT_EQ(Listing(target), std::vector<std::string>{"zz.txt"});
  EXPECT_EQ(ReadBytes(target + "\\zz.txt"), "old");
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
}

}  // namespace
