// Numbered script keys: the letter arithmetic and the end of a family.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "src/script/keys.h"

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

TEST(Keys, FormKeyRefusesPastTheFamilyAndLongStems) {
  EXPECT_EQ(kKeysPerFamily, 159u);
  // 159 would wrap the letter to 0 and give the bare stem; 256 would give
  // "filea" again.
  EXPECT_EQ(Formed("file", kKeysPerFamily), "(refused)");
  EXPECT_EQ(Formed("file", 256), "(refused)");
  EXPECT_EQ(Formed("abcdefghijklmn", 0), "abcdefghijklmna");  // 14 + letter + terminator
  EXPECT_EQ(Formed("abcdefghijklmno", 0), "(refused)");
}

TEST(Keys, NextKeyAdvancesByCharacterCode) {
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"filea", "fileb"},       {"linkfilez", "linkfile{"}, {"file~", "file\x7f"},
      {"file\x7f", "file\x80"}, {"file\xfe", "file\xff"},
  };
  for (const Case& c : cases) {
    char key[kKeyCapacity];
    std::snprintf(key, sizeof key, "%s", c.from);
    EXPECT_EQ(NextKey(key), 1) << c.from;
    EXPECT_EQ(std::string(key), c.to) << c.from;
  }
}

TEST(Keys, NextKeyStopsAtTheLastLetterWithoutWrapping) {
  char key[kKeyCapacity] = "file\xff";
  EXPECT_EQ(NextKey(key), 0);
  EXPECT_EQ(std::string(key), "file\xff");
  char empty[kKeyCapacity] = "";
  EXPECT_EQ(NextKey(empty), 0);
  EXPECT_EQ(empty[0], 0);
}

TEST(Keys, WalkingAFamilyVisitsEveryLetterOnce) {
  char key[kKeyCapacity];
  ASSERT_EQ(FormKey(key, "file", 0), 1);
  unsigned count = 1;
  while (NextKey(key)) {
    char formed[kKeyCapacity];
    ASSERT_EQ(FormKey(formed, "file", count), 1);
    EXPECT_EQ(std::string(key), formed);
    ++count;
  }
  EXPECT_EQ(count, kKeysPerFamily);
}
