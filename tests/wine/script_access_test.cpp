// Reading the setup script and keeping its uninstall log, through the
// platform's profile functions: limits, the [Links] walk, the log walk and
// the log keys the install sequence takes after the payload files.
#include <gtest/gtest.h>

#include <cstdio>

#include "src/format/keys.h"
#include "src/platform/wide.h"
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
  char target[TextRoom(kScriptTextLimit)], fileName[TextRoom(kScriptTextLimit)];
  for (unsigned i = 0; ReadLinkPair(i, target, fileName); ++i) pairs.emplace_back(target, fileName);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"Demo.exe", "Demo.LNK"}, {"doc\\Help.hlp", ""}}));

  UseScript("[Install]\r\nFileNum=0\r\n");
  EXPECT_EQ(ReadLinkPair(0, target, fileName), 0);
}

// The log as ReadLog walks it: filea on, up to the first key that reads as
// nothing.
std::vector<std::string> Walk(const std::string& script) {
  LogCopy log;
  EXPECT_EQ(ReadLog(script.c_str(), &log), 1);
  std::vector<std::string> walked;
  char path[kLogPathCapacity];
  for (uint32_t i = 0; i < log.count; ++i) {
    CopyLogPath(&log, i, path);
    walked.push_back(path);
  }
  ReleaseLog(&log);
  return walked;
}

TEST(ScriptAccess, LogWalkEndsAtTheFirstEmptyKey) {
  const std::string script =
      UseScript("[Uninstall]\r\nfilea=C:\\App\\A.exe\r\nfileb=C:\\App\\B.exe\r\nfilec=\r\n"
                "filed=C:\\App\\D.exe\r\ndir=C:\\App\r\n");
  EXPECT_EQ(Walk(script), (std::vector<std::string>{"C:\\App\\A.exe", "C:\\App\\B.exe"}));
  LogCopy log;
  EXPECT_EQ(ReadLog((TestDir() + "\\Missing.inf").c_str(), &log), 0);
}

TEST(ScriptAccess, LogWalkGoesOnFromTheLastLetterToTheNumbers) {
  const std::string script = UseScript(LogUpTo(255) + "file160=C:\\Old\\160\r\nfile161=C:\\Old\\161\r\n");
  std::vector<std::string> walked = Walk(script);
  ASSERT_EQ(walked.size(), kKeysPerFamily + 2);
  EXPECT_EQ(walked[kKeysPerFamily - 1], "C:\\Old\\255");
  EXPECT_EQ(walked.back(), "C:\\Old\\161");
}

// A carriage return alone ends a line to the profile functions, also
// where setup reads the script through the wide calls: past 'z' the keys'
// letters are the code page's high bytes, which that read must keep as
// keys, line by line.
TEST(ScriptAccess, LogWalkTakesACarriageReturnAloneForALineEnd) {
  std::string text = LogUpTo(0x85);
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at + 1, 1);
  }
  const std::string script = UseScript(text);
  char value[64];
  GetPrivateProfileStringA("Uninstall", "file\x85", "", value, sizeof value, script.c_str());
  EXPECT_STREQ(value, "C:\\Old\\133");
  for (int wide : {0, 1}) {
    wideCalls = wide;
    std::vector<std::string> walked = Walk(script);
    EXPECT_EQ(walked.size(), 0x85 - 'a' + 1u) << wide;
    EXPECT_EQ(walked.empty() ? "" : walked.back(), "C:\\Old\\133") << wide;
  }
  wideCalls = 0;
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

// Past the last letter the log goes on with numbered keys, appended as the
// profile functions would add them.
TEST(ScriptAccess, LogGoesOnPastTheLastLetter) {
  const std::string script = UseScript(LogUpTo(254));
  char key[kKeyCapacity];
  ASSERT_EQ(FindFreeLogKey(key, script.c_str()), 1);
  EXPECT_EQ(static_cast<unsigned char>(key[4]), 255);
  EXPECT_EQ(WriteLogEntry(key, "C:\\App\\License.txt", script.c_str()), 1);
  EXPECT_EQ(WriteLogEntry(key, "C:\\App\\Uninstal.inf", script.c_str()), 1);
  WriteScriptText("Uninstall", "dir", "C:\\App");
  EXPECT_EQ(WriteLogEntry(key, "C:\\G\\App.LNK", script.c_str()), 1);
  EXPECT_STREQ(key, "file162");
  ASSERT_EQ(FindFreeLogKey(key, script.c_str()), 1);
  EXPECT_STREQ(key, "file162");

  std::vector<std::string> log = LogLines(script);
  ASSERT_EQ(log.size(), kKeysPerFamily + 3);
  EXPECT_EQ(log.front(), "filea=C:\\Old\\97");
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"file\xff=C:\\App\\License.txt", "file160=C:\\App\\Uninstal.inf",
                                      "dir=C:\\App", "file161=C:\\G\\App.LNK"}));
}

// Whatever the log writes is what the profile functions would have written
// in its place, byte for byte: the first key makes the section, each key
// after it is one more line at the end, and a key the profile functions
// must replace where it stands is left to them.
TEST(ScriptAccess, LogBytesAreThoseOfTheProfileFunctions) {
  struct Case {
    const char* label;
    std::string script;
  } cases[] = {
      {"the maker's script", "[Install]\nAppName=Demo\n\n[Links]\r\nlinka=x\r\n\r\n[Copymode]\r\n"
                             "filea=1\r\n; note\r\n  spaced  =  value  \r\n"},
      {"without a line end", "[Install]\r\nAppName=Demo"},
      {"a log in the middle", "[Uninstall]\r\nfilea=X:\\Old\r\nfilec=\r\n[Copymode]\r\nfileb=3\r\n"},
      {"a log at the end", "[Install]\r\nAppName=Demo\r\n[Uninstall]\r\nfilea=X:\\Old\r\n"},
  };
  for (const Case& c : cases) {
    const std::string script = UseScript(c.script);
    const std::string reference = script.substr(0, script.rfind('\\')) + "\\Reference.inf";
    WriteBytes(reference, c.script);
    char key[kKeyCapacity], expected[kKeyCapacity];
    FormKey(expected, "file", 0);
    for (int i = 0; i < 200; ++i) {
      const std::string value = "C:\\Program Files\\App\\f" + std::to_string(i) + ".txt";
      if (i == 198) {
        WriteScriptText("Uninstall", "dir", "C:\\Program Files\\App");
        WritePrivateProfileStringA("Uninstall", "dir", "C:\\Program Files\\App", reference.c_str());
      }
      // The reference probes as setup always did, through the profile
      // functions; from the key it found last rather than from the first,
      // since no key before that one is ever emptied: the same key, in
      // as many probes a key as the keys added, not as the keys there.
      char probe[63];
      while (GetPrivateProfileStringA("Uninstall", expected, "", probe, sizeof probe, reference.c_str())) {
        NextKey(expected);
      }
      ASSERT_EQ(FindFreeLogKey(key, script.c_str()), 1);
      ASSERT_STREQ(key, expected) << c.label << " " << i;
      WriteLogEntry(key, value.c_str(), script.c_str());
      WritePrivateProfileStringA("Uninstall", expected, value.c_str(), reference.c_str());
    }
    EXPECT_EQ(ReadBytes(script), ReadBytes(reference)) << c.label;
  }
}
