// Numbered script keys: the letter arithmetic and the end of a family.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "src/format/keys.h"

namespace {

std::string Formed(const char* stem, unsigned index) {
  char key[kKeyCapacity];
  for (char& c : key) c = '#';
  if (!FormKey(key, stem, index)) return "(refused)";
  return key;
}

}  // namespace

TEST(Keys, FormKeyGivesTheIndexthLetterOfEachStem) {
  EXPECT_EQ(Formed("file", 0), "filea");
  EXPECT_EQ(Formed("linkfile", 1), "linkfileb");
  EXPECT_EQ(Formed("link", 25), "linkz");
  // The 27th key: letters go on by character code past 'z'.
  EXPECT_EQ(Formed("file", 26), "file{");
  EXPECT_EQ(Formed("file", 30), "file\x7f");
  EXPECT_EQ(Formed("file", kKeysPerFamily - 1), "file\xff");
}

TEST(Keys, PastTheLettersKeysAreNumbered) {
  EXPECT_EQ(kKeysPerFamily, 159u);
  // The 160th key: never the bare stem (a wrapped letter 0) nor "filea"
  // again (letter 256).
  EXPECT_EQ(Formed("file", kKeysPerFamily), "file160");
  EXPECT_EQ(Formed("file", 255), "file256");
  EXPECT_EQ(Formed("file", 64999), "file65000");
  EXPECT_EQ(Formed("linkfile", 9999998), "linkfile9999999");  // 15 + terminator
  EXPECT_EQ(Formed("linkfile", 9999999), "(refused)");
  EXPECT_EQ(Formed("file", 0xffffffffu), "file4294967296");
  EXPECT_EQ(Formed("abcdefghijklmn", 0), "abcdefghijklmna");  // 14 + letter + terminator
  EXPECT_EQ(Formed("abcdefghijklmno", 0), "(refused)");
}

TEST(Keys, NextKeyAdvancesByCharacterCodeThenByNumber) {
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"filea", "fileb"},       {"linkfilez", "linkfile{"}, {"file~", "file\x7f"},
      {"file\x7f", "file\x80"}, {"file\xfe", "file\xff"},   {"file\xff", "file160"},
      {"file169", "file170"},   {"file199", "file200"},     {"file999", "file1000"},
      {"file65000", "file65001"},
  };
  for (const Case& c : cases) {
    char key[kKeyCapacity];
    std::snprintf(key, sizeof key, "%s", c.from);
    EXPECT_EQ(NextKey(key), 1) << c.from;
    EXPECT_EQ(std::string(key), c.to) << c.from;
  }
}

TEST(Keys, NextKeyRefusesWhatWouldNotFit) {
  char full[kKeyCapacity] = "linkfile9999999";
  EXPECT_EQ(NextKey(full), 0);
  EXPECT_EQ(std::string(full), "linkfile9999999");
  char letter[kKeyCapacity] = "abcdefghijklmn\xff";
  EXPECT_EQ(NextKey(letter), 0);
  EXPECT_EQ(std::string(letter), "abcdefghijklmn\xff");
  char empty[kKeyCapacity] = "";
  EXPECT_EQ(NextKey(empty), 0);
  EXPECT_EQ(empty[0], 0);
}

// The uninstaller walks the log with NextKey from "filea" as setup wrote
// it with FormKey: both must give the same keys, each once, across the
// change from letters to numbers.
TEST(Keys, WalkingAFamilyMatchesFormKeyAndNeverRepeats) {
  char key[kKeyCapacity];
  ASSERT_EQ(FormKey(key, "file", 0), 1);
  std::set<std::string> seen{key};
  for (unsigned count = 1; count < 70000; ++count) {
    ASSERT_EQ(NextKey(key), 1) << count;
    char formed[kKeyCapacity];
    ASSERT_EQ(FormKey(formed, "file", count), 1);
    ASSERT_EQ(std::string(key), formed);
    ASSERT_TRUE(seen.insert(key).second) << key;
  }
}
