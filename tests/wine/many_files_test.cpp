// A product of 2,000 files in 200 folders, installed and uninstalled as a
// person clicks through it: every file arrives byte for byte under a key of
// its own, and the uninstaller leaves no trace of it.
#include <gtest/gtest.h>

#include "src/format/keys.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/large_product.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Many";

TEST(ManyFiles, TwoThousandFilesInstallAndUninstallWithoutATrace) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string group = bad::GroupFolder("Many");
  bad::RemoveProduct("Many");
  // 200 folders: d0 to d66, each with s0 to s2 below it.
  const std::vector<Entry> files = large::Files(2000, 67, "many");
  flow::Run run = flow::StartSetup(bad::WriteProductSetup(
      dir, bad::Script("Many", target, "2000",
                       "[Links]\r\nlinka=" + files[0].name + "\r\nlinkfilea=Many.LNK\r\n"),
      files));
  flow::Install(run, "Many Setup");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);

  large::ExpectInstalled(target, files);
  std::vector<std::string> logged = large::LoggedPaths(target + "\\Uninstal.inf");
  ASSERT_EQ(logged.size(), files.size() + 3);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(logged[i], target + "\\" + files[i].name);
  EXPECT_EQ(logged.back(), group + "\\Many.LNK");
  EXPECT_TRUE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallList));

  EXPECT_EQ(large::Uninstall(target + "\\uninstal.inf"), "Many has been uninstalled.");
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(group));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallList));
}

// Files that exist already and whose copy mode asks, among many that are
// written meanwhile: the questions come one by one in archive order, each
// answer holds for its file, and the log lists every file in that order.
TEST(ManyFiles, QuestionsComeInArchiveOrder) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  bad::RemoveProduct("Asked");
  const std::vector<Entry> files = large::Files(60, 5, "asked");
  const int asked[] = {10, 25, 26, 41};
  const bool yes[] = {true, false, true, false};
  std::string modes = "[Copymode]\r\n";
  for (int i : asked) {
    char key[kKeyCapacity];
    FormKey(key, "file", i);
    modes += std::string(key) + "=2\r\n";
    CreateDirectoryA(target.c_str(), nullptr);
    const std::string path = target + "\\" + files[i].name;
    CreateDirectoryA(path.substr(0, path.find("\\s", target.size())).c_str(), nullptr);
    CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), nullptr);
    WriteBytes(path, "old");
  }
  flow::Run run = flow::StartSetup(
      bad::WriteProductSetup(dir, bad::Script("Asked", target, "60", modes), files));
  flow::AnswerQuestion(run, "Asked Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run, target));
  std::vector<bad::Message> messages;
  for (int k = 0; k < 4; ++k) {
    messages.push_back({target + "\\" + files[asked[k]].name, "File exists.  Overwrite?",
                        yes[k] ? IDYES : IDNO});
  }
  messages.push_back(bad::Completion("Asked"));
  bad::ExpectMessagesThenExit(run.process, messages);

  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ReadBytes(target + "\\" + files[asked[k]].name),
              yes[k] ? files[asked[k]].content : "old");
  }
  std::vector<std::string> logged = large::LoggedPaths(target + "\\Uninstal.inf");
  ASSERT_GE(logged.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (i != 25 && i != 41) EXPECT_EQ(ReadBytes(target + "\\" + files[i].name), files[i].content);
    EXPECT_EQ(logged[i], target + "\\" + files[i].name);
  }
  large::Uninstall(target + "\\uninstal.inf");
  bad::RemoveProduct("Asked");
}

}  // namespace
