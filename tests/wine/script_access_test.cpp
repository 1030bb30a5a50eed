// Reading the setup script and keeping its uninstall log, through the
// platform's profile functions: limits, the [Links] walk, the log walk and
// the log keys the install sequence takes after the payload files.
#include <gtest/gtest.h>

#include <cstdio>

#include "src/script/keys.h"
#include "src/script/log.h"
#include "src/script/script.h"
#include "src/shell/state.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

using namespace fixture;

namespace {

// Writes the script into the test's folder and makes it the setup state's.
std::string UseScript(const std::string& text) {
  const std::string path = TestDir() + "\\Uninstal.inf";
  WriteBytes(path, text);
  snprintf(setupState.scriptPath, sizeof setupState.scriptPath, "%s", path.c_str());
  return path;
}

// A log holding the keys of letter codes 'a' to toCode.
std::string LogUpTo(int toCode) {
  std::string section = "[Uninstall]\r\n";
  for (int c = 'a'; c <= toCode; ++c) {
    section += "file" + std::string(1, static_cast<char>(c)) + "=C:\\Old\\" + std::to_string(c) + "\r\n";
  }
  return section;
}

}  // namespace

TEST(ScriptAccess, TextsAreCutAt254CharactersAndIntegersFallBack) {
  UseScript("[Install]\r\nAppName=" + std::string(300, 'n') + "\r\nFileNum=12\r\nVerNum=\r\n");
  char buffer[300];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(ReadScriptText("Install", "AppName", buffer), 254);
  EXPECT_EQ(std::string(buffer), std::string(254, 'n'));
  EXPECT_EQ(buffer[255], '#');  // nothing written past the limit

  EXPECT_EQ(ReadScriptText("Install", "VerNum", buffer), 0);
  EXPECT_EQ(ReadScriptText("Install", "DefDir", buffer), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(ReadScriptInt("Install", "FileNum", 0), 12);
  EXPECT_EQ(ReadScriptInt("Copymode", "filea", 1), 1);

  WriteScriptText("Install", "VerNum", "2.0");
  WriteScriptText("Uninstall", "dir", "C:\\App");
  EXPECT_EQ(ReadScriptText("Install", "VerNum", buffer), 3);
  EXPECT_EQ(ReadScriptText("Uninstall", "dir", buffer), 6);
  EXPECT_EQ(std::string(buffer), "C:\\App");
}

TEST(ScriptAccess, LinkWalkEndsAtTheFirstMissingLink) {
  // linkd lies behind the missing linkc and is never reached; linkb has no
  // linkfileb and comes back with an empty file name.
  UseScript("[Links]\r\nlinka=Demo.exe\r\nlinkfilea=Demo.LNK\r\nlinkb=doc\\Help.hlp\r\n"
            "linkd=Late.exe\r\nlinkfiled=Late.LNK\r\n");
  std::vector<std::pair<std::string, std::string>> pairs;
  char target[256], fileName[256];
  for (unsigned i = 0; ReadLinkPair(i, target, fileName); ++i) pairs.emplace_back(target, fileName);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"Demo.exe", "Demo.LNK"}, {"doc\\Help.hlp", ""}}));

  UseScript("[Install]\r\nFileNum=0\r\n");
  EXPECT_EQ(ReadLinkPair(0, target, fileName), 0);
}

TEST(ScriptAccess, LogWalkEndsAtTheFirstEmptyKey) {
  const std::string script =
      UseScript("[Uninstall]\r\nfilea=C:\\App\\A.exe\r\nfileb=C:\\App\\B.exe\r\nfilec=\r\n"
                "filed=C:\\App\\D.exe\r\ndir=C:\\App\r\n");
  std::vector<std::string> walked;
  char path[256];
  for (unsigned i = 0; ReadLogEntry(i, path, script.c_str()); ++i) walked.push_back(path);
  EXPECT_EQ(walked, (std::vector<std::string>{"C:\\App\\A.exe", "C:\\App\\B.exe"}));
}

TEST(ScriptAccess, LogWalkOfAFullLogStopsAfterTheLastLetter) {
  const std::string script = UseScript(LogUpTo(255));
  unsigned count = 0;
  char path[256];
  while (ReadLogEntry(count, path, script.c_str())) ++count;
  EXPECT_EQ(count, kKeysPerFamily);
  EXPECT_EQ(std::string(path), "C:\\Old\\255");
}

// The install sequence's order: the licence by the probe, the script under
// the next letter, "dir" and "linkdir", then the shortcuts on from there.
TEST(ScriptAccess, LogContinuesWithoutProbesAfterTheLicence) {
  const std::string script =
      UseScript("[Uninstall]\r\nfilea=C:\\App\\Demo.exe\r\nfileb=\r\nfilec=C:\\App\\Old.txt\r\n");
  char key[kKeyCapacity];
  ASSERT_EQ(FindFreeLogKey(key, script.c_str()), 1);
  EXPECT_STREQ(key, "fileb");
  EXPECT_EQ(WriteLogEntry(key, "C:\\App\\License.txt", script.c_str()), 1);
  EXPECT_EQ(WriteLogEntry(key, "C:\\App\\Uninstal.inf", script.c_str()), 1);
  WriteScriptText("Uninstall", "dir", "C:\\App");
  WriteScriptText("Uninstall", "linkdir", "C:\\windows\\Start Menu\\Programs\\Demo");
  EXPECT_EQ(WriteLogEntry(key, "C:\\windows\\Start Menu\\Programs\\Demo\\Demo.LNK", script.c_str()), 1);
  EXPECT_STREQ(key, "filee");
  EXPECT_EQ(LogLines(script),
            (std::vector<std::string>{"filea=C:\\App\\Demo.exe", "fileb=C:\\App\\License.txt",
                                      "filec=C:\\App\\Uninstal.inf", "dir=C:\\App",
                                      "linkdir=C:\\windows\\Start Menu\\Programs\\Demo",
                                      "filed=C:\\windows\\Start Menu\\Programs\\Demo\\Demo.LNK"}));
}

TEST(ScriptAccess, FullLogIsRefusedRatherThanWrapped) {
  const std::string script = UseScript(LogUpTo(254));
  char key[kKeyCapacity];
  ASSERT_EQ(FindFreeLogKey(key, script.c_str()), 1);
  EXPECT_EQ(static_cast<unsigned char>(key[4]), 255);
  EXPECT_EQ(WriteLogEntry(key, "C:\\App\\License.txt", script.c_str()), 1);

  ShownBox next;
  EXPECT_EQ(RunAnswering([&] { return WriteLogEntry(key, "C:\\App\\Uninstal.inf", script.c_str()); },
                         &next),
            0);
  EXPECT_TRUE(next.shown);
  EXPECT_EQ(next.caption, "Setup Error");
  EXPECT_NE(next.text.find("uninstall log is full"), std::string::npos) << next.text;

  ShownBox probe;
  EXPECT_EQ(RunAnswering([&] { return FindFreeLogKey(key, script.c_str()); }, &probe), 0);
  EXPECT_TRUE(probe.shown);

  std::vector<std::string> log = LogLines(script);
  ASSERT_EQ(log.size(), kKeysPerFamily);
  EXPECT_EQ(log.front(), "filea=C:\\Old\\97");
  EXPECT_EQ(log.back(), "file\xff=C:\\App\\License.txt");
}
