// The stub's texts against their capacities: counted in UTF-16 units of
// their UTF-8 where setup keeps them so, in bytes where they are the code
// page's; copied, appended and cut in whole characters, never past the
// buffer's TextRoom bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/format/ini_scan.h"

namespace {

// Sets how texts count for one test and puts it back after.
class Utf8Texts : public ::testing::Test {
 protected:
  void SetUp() override { textsInUtf8 = 1; }
  void TearDown() override { textsInUtf8 = 0; }
};

std::string Repeat(const char* character, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += character;
  return s;
}

const char kCyrillic[] = "\xD0\x96";       // two bytes, one unit
const char kJapanese[] = "\xE6\x97\xA5";   // three bytes, one unit
const char kEmoji[] = "\xF0\x9F\x93\xA6";  // four bytes, two units (a surrogate pair)

// Texts of exactly capacity - 1 units, the longest that fit: the same
// count of characters in every script, whatever their bytes.
struct AtLimit {
  const char* what;
  std::string text;
};

std::vector<AtLimit> AtLimitOf(uint32_t capacity) {
  const int n = static_cast<int>(capacity) - 1;
  return {{"ASCII", std::string(n, 'a')},
          {"Cyrillic", Repeat(kCyrillic, n)},
          {"Japanese", Repeat(kJapanese, n)},
          {"emoji", (n % 2 ? "a" : "") + Repeat(kEmoji, n / 2)},
          {"mixed", Repeat(kJapanese, n - 3) + kEmoji + "\\"}};
}

TEST_F(Utf8Texts, TextsAtTheLimitInCharactersFitAndOneMoreDoesNot) {
  for (uint32_t capacity : {kTextCapacity, kDirCapacity, kScriptTextLimit}) {
    for (const AtLimit& c : AtLimitOf(capacity)) {
      SCOPED_TRACE(std::string(c.what) + " in " + std::to_string(capacity));
      EXPECT_EQ(TextUnits(c.text.c_str()), capacity - 1);
      std::vector<char> buffer(TextRoom(capacity), 'x');
      ASSERT_LE(c.text.size() + 1, buffer.size());
      EXPECT_EQ(CopyText(buffer.data(), capacity, c.text.c_str()), 1);
      EXPECT_EQ(std::string(buffer.data()), c.text);
      // One unit more, one byte or four, does not fit.
      for (const char* more : {"b", kCyrillic, kJapanese}) {
        const std::string over = c.text + more;
        EXPECT_EQ(CopyText(buffer.data(), capacity, over.c_str()), 0) << more;
        EXPECT_EQ(buffer[0], 0);
      }
      std::vector<char> joined(TextRoom(capacity), 0);
      EXPECT_EQ(AppendText(joined.data(), capacity, c.text.c_str()), 1);
      EXPECT_EQ(AppendText(joined.data(), capacity, "b"), 0);
      EXPECT_EQ(std::string(joined.data()), c.text);
    }
  }
}

TEST_F(Utf8Texts, CutsFallBetweenCharactersNeverWithinOne) {
  const struct {
    const char* what;
    std::string already, text;
    uint32_t capacity;
    std::string expected;
  } cases[] = {
      {"Cyrillic", "ab", Repeat(kCyrillic, 5), 6, "ab" + Repeat(kCyrillic, 3)},
      {"Japanese", "", Repeat(kJapanese, 5), 4, Repeat(kJapanese, 3)},
      // A pair needs two units: with one left it goes whole.
      {"a pair at the edge", "abc", std::string(kEmoji) + "d", 5, "abc"},
      {"a pair that fits", "ab", std::string(kEmoji) + "d", 5, "ab" + std::string(kEmoji)},
      {"nothing left", Repeat(kJapanese, 3), "z", 4, Repeat(kJapanese, 3)},
  };
  for (const auto& c : cases) {
    std::vector<char> buffer(TextRoom(c.capacity), 0);
    std::copy(c.already.begin(), c.already.end(), buffer.begin());
    EXPECT_EQ(AppendCut(buffer.data(), c.capacity, c.text.c_str()), 0) << c.what;
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.what;
    EXPECT_LE(TextUnits(buffer.data()), c.capacity - 1) << c.what;
  }
  // What fits whole is appended whole.
  std::vector<char> buffer(TextRoom(4), 0);
  EXPECT_EQ(AppendCut(buffer.data(), 4, (std::string(kEmoji) + kJapanese).c_str()), 1);
  const std::string longName = Repeat(kCyrillic, 300);
  EXPECT_EQ(CutToUnits(longName.data(), static_cast<uint32_t>(longName.size()), 255), 510u);
  const std::string pairs = "a" + Repeat(kEmoji, 200);
  EXPECT_EQ(CutToUnits(pairs.data(), static_cast<uint32_t>(pairs.size()), 255), 1u + 127 * 4);
}

// Where there are no wide calls the texts are the code page's bytes, and
// every limit counts bytes as it always has: a byte above 127 is one
// character, whatever it would mean in UTF-8.
TEST(TextUnits, TheCodePagesBytesCountOneEach) {
  ASSERT_EQ(textsInUtf8, 0);
  const std::string ansi = Repeat("\xE9", 254) + "\xF0";  // code page 1252 text
  EXPECT_EQ(TextUnits(ansi.c_str()), 255u);
  std::vector<char> buffer(TextRoom(kTextCapacity), 0);
  EXPECT_EQ(CopyText(buffer.data(), kTextCapacity, ansi.c_str()), 1);
  EXPECT_EQ(AppendText(buffer.data(), kTextCapacity, "x"), 0);
  std::vector<char> cut(TextRoom(kTextCapacity), 0);
  EXPECT_EQ(AppendCut(cut.data(), 4, kEmoji), 0);
  EXPECT_EQ(std::string(cut.data()), std::string(kEmoji, 3));
}

// The uninstall log's paths as a profile read gives them: 255 characters,
// whatever their bytes, where the script is read in UTF-8.
TEST_F(Utf8Texts, TheLogsPathsAreCutAt255Characters) {
  const std::string path = "C:\\" + Repeat(kJapanese, 247) + "\\" + Repeat(kEmoji, 2);
  const std::string over = "C:\\" + Repeat(kJapanese, 248) + "\\" + Repeat(kEmoji, 2);
  const std::string text = "[Uninstall]\r\nfilea=" + path + "\r\nfileb=" + over + "\r\n";
  std::vector<TextSpan> slots(CountLines(text.data(), static_cast<uint32_t>(text.size())) + 2);
  LogScan scan{slots.data(), static_cast<uint32_t>(slots.size()), 0, 0};
  ScanLog(text.data(), static_cast<uint32_t>(text.size()), &scan);
  EXPECT_EQ(text.substr(slots[0].at, slots[0].length), path);
  // One unit over: the pair that would pass 255 goes whole.
  EXPECT_EQ(text.substr(slots[1].at, slots[1].length), over.substr(0, over.size() - 4));
}

}  // namespace
