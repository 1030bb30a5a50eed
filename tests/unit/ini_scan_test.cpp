// The script's text read in memory as the profile functions read the file:
// the uninstall log's values by key, where a log can be appended to, the
// copy modes, and the set of paths a merge looks up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/format/ini_scan.h"
#include "src/format/keys.h"

namespace {

// What one scan of a log yields, copied out of the text so that a case can compare it with plain
// strings.
struct Log {
  std::vector<std::string> walk;  // filea on, up to the first key that reads as nothing
  // One past the highest key index the scan met, gaps included: with filea and filec but no fileb
  // it is 3, while walk holds one value.
  uint32_t endIndex = 0;
  // Whether a line added at the very end of the text would continue the log. It is false when
  // another section follows or the last line has no line end.
  bool appendable = false;
};

// Runs ScanLog over text and takes the walk from the slots below FirstFreeSlot. Slot i belongs to
// the key of index i, so the walk comes out in key order whatever the order of the lines.
Log Scan(const std::string& text) {
  // A walk without gaps has no more keys than the text has lines, so the line count sizes the
  // table; the 2 added keeps it non-empty even for empty text.
  std::vector<TextSpan> slots(CountLines(text.data(), text.size()) + 2);
  LogScan scan{slots.data(), static_cast<uint32_t>(slots.size()), 0, 0};
  ScanLog(text.data(), text.size(), &scan);
  Log log;
  // The slots hold offsets into text, not characters, so each value is cut out of the same string
  // that was scanned.
  for (uint32_t i = 0; i < FirstFreeSlot(&scan); ++i) log.walk.push_back(text.substr(slots[i].at, slots[i].length));
  log.endIndex = scan.endIndex;
  log.appendable = scan.appendable != 0;
  return log;
}

// The key FormKey gives for stem "file": index 0 is "filea", index 159 is "file160".
std::string Key(uint32_t index) {
  char key[kKeyCapacity];
  FormKey(key, "file", index);
  return key;
}

}  // namespace

TEST(KeyIndex, InvertsFormKeyAcrossTheLettersAndNumbers) {
  // Both sides of the change are here: 158 is the last letter key, "file\xff", and 159 the first
  // numbered one, "file160". A number is always the index plus one.
  for (uint32_t index : {0u, 1u, 25u, 26u, 157u, 158u, 159u, 160u, 999u, 64999u, 99999998u}) {
    std::string key = Key(index);
    EXPECT_EQ(KeyIndex(key.data(), key.size(), "file"), index) << key;
  }
  // Stem and ASCII letter match in either case. A bare stem, another stem, a leading zero, a
  // trailing blank or anything after the digits gives kNoKeyIndex.
  struct Case {
    const char* name;
    uint32_t index;
  } cases[] = {
      {"FILEA", 0},          {"FileZ", 25},           {"file{", 26},
      {"file\xc9", 104},     // letters past ASCII keep their case
      {"file", kNoKeyIndex}, {"file159", kNoKeyIndex},  // numbers start past the letters
      {"file0160", kNoKeyIndex}, {"file16a", kNoKeyIndex}, {"file1000000000", kNoKeyIndex},
      {"link160", kNoKeyIndex},  {"filea ", kNoKeyIndex},  {"dir", kNoKeyIndex},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyIndex(c.name, std::string(c.name).size(), "file"), c.index) << c.name;
  }
}

// The walk ends at the first index whose value is missing or empty, and a key's first line decides
// even when it is empty: "fileb=" before "fileb=z" stops the walk after filea. The two results are
// independent, so a log can be walked in full and still not be appendable.
TEST(ScanLog, WalksTheLogByKeyAsProfileReadsDo) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> walk;
    bool appendable;
  } cases[] = {
      {"setup's own log", "[Install]\r\nAppName=A\r\n[Uninstall]\r\nfilea=C:\\A\\a.txt\r\n"
                          "fileb=C:\\A\\b.txt\r\ndir=C:\\A\r\nfilec=C:\\G\\A.LNK\r\n",
       {"C:\\A\\a.txt", "C:\\A\\b.txt", "C:\\G\\A.LNK"}, true},
      {"keys out of order, blanks, case and quotes",
       "[uninstall]\nfileb =  \"C:\\b\"  \n\n  FILEA=C:\\a\t\nfilec='C:\\c'\n",
       {"C:\\a", "C:\\b", "C:\\c"}, true},
      {"an empty key ends the walk", "[Uninstall]\nfilea=x\nfileb=\"\"\nfilec=y\n", {"x"}, true},
      {"a key's first line counts", "[Uninstall]\nfilea=x\nfilea=y\nfileb=\nfileb=z\n", {"x"}, true},
      {"a line without '=' reads as nothing", "[Uninstall]\nfilea\nfileb=y\n", {}, true},
      {"only the first section of the name",
       "[Uninstall]\nfilea=x\n[Other]\nfileb=no\n[Uninstall]\nfileb=y\n", {"x"}, false},
      {"a section follows", "[Uninstall]\nfilea=x\n[Copymode]\nfilea=1\n", {"x"}, false},
      {"no line end at the end", "[Uninstall]\r\nfilea=x", {"x"}, false},
      {"a header needs its ']'", "[Uninstall]\nfilea=x\n[Next\nfileb=y\n", {"x", "y"}, true},
      {"carriage returns alone end lines", "[Uninstall]\rfilea=x\rfileb=y\r\n", {"x", "y"}, true},
      {"blanks inside the header", "[ Uninstall\t]\r\nfilea=x\r\n", {"x"}, true},
      {"a byte-order mark", "\xef\xbb\xbf\r\n[Uninstall]\r\nfilea=x\r\n", {"x"}, false},
      {"no log", "[Install]\r\nAppName=A\r\n", {}, false},
      {"nothing at all", "", {}, false},
  };
  for (const Case& c : cases) {
    Log log = Scan(c.text);
    EXPECT_EQ(log.walk, c.walk) << c.label;
    EXPECT_EQ(log.appendable, c.appendable) << c.label;
  }
}

TEST(ScanLog, CrossesFromTheLettersToTheNumbersAndCutsLongValues) {
  std::string text = "[Uninstall]\r\n";
  // Indices 0 to 1999 are filled without a gap, then 2000 with an overlong value and 2002, leaving
  // 2001 missing.
  for (uint32_t i = 0; i < 2000; ++i) text += Key(i) + "=C:\\App\\" + std::to_string(i) + "\r\n";
  text += Key(2000) + "=" + std::string(300, 'p') + "\r\n" + Key(2002) + "=late\r\n";
  Log log = Scan(text);
  // Indices 0 to 2000 make 2001 values; the missing 2001 ends the walk before "late".
  ASSERT_EQ(log.walk.size(), 2001u);
  EXPECT_EQ(log.walk[158], "C:\\App\\158");
  EXPECT_EQ(log.walk[159], "C:\\App\\159");
  // A value of 300 characters is cut to its first 255, and the walk goes on past it.
  EXPECT_EQ(log.walk[2000], std::string(255, 'p'));
  // The key after the gap is still seen: nothing may be appended over it.
  EXPECT_EQ(log.endIndex, 2003u);
}

TEST(ScanCopyModes, ReadsEachKeysFirstNumber) {
  const std::string text =
      "[Copymode]\nfilea=3\nfileb=2\nfilec=0\nfiled=-3\nfilee= \"2\" \nfilef=3x\nFILEG=3\n"
      "fileg=2\nfile160=2\nfileh=12\n[Uninstall]\nfilei=3\n";
  // The first call, with no buffer, only asks for the count; the second fills a buffer of that
  // size.
  uint32_t count = ScanCopyModes(text.data(), text.size(), nullptr, 0);
  // The count is one past the highest index, not the number of keys: file160 has index 159.
  EXPECT_EQ(count, 160u);
  std::vector<uint8_t> modes(count);
  ScanCopyModes(text.data(), text.size(), modes.data(), count);
  // By index: 0, -3 and 12 all read as mode 1, "3x" as 3, and the first of the two lines for index
  // 6 wins. Index 8 stays 0, for no mode given, as filei stands only in another section.
  EXPECT_EQ(std::vector<uint8_t>(modes.begin(), modes.begin() + 9),
            (std::vector<uint8_t>{3, 2, 1, 1, 2, 3, 3, 1, 0}));
  EXPECT_EQ(modes[159], 2);
}

TEST(SpanSet, FindsPathsIgnoringAsciiCase) {
  const std::string held = "C:\\App\\a.txt|C:\\App\\Sub\\B.TXT|C:\\App\\\xc9.txt";
  // Offset and length of each path in held, the '|' between them left out: the second starts at 13
  // and runs 16 bytes.
  std::vector<TextSpan> spans = {{0, 12}, {13, 16}, {30, 12}};
  // The entries must start at zero, which marks a free one. The 7 in the set below is this size
  // less one.
  std::vector<uint32_t> table(8);
  SpanSet set{table.data(), 7, held.data(), spans.data()};
  // Stores each path's number plus one, since a stored 0 would look free. Finding 0 first also
  // shows that no earlier path is mistaken for this one.
  for (uint32_t i = 0; i < spans.size(); ++i) {
    uint32_t* entry = SpanSetEntry(&set, held.data(), spans[i]);
    EXPECT_EQ(*entry, 0u);
    *entry = i + 1;
  }
  // The span is read against the text passed in, not against held, so paths from two different
  // strings are compared by their characters.
  auto has = [&](const std::string& text, TextSpan span) { return *SpanSetEntry(&set, text.data(), span) != 0; };
  const std::string other = "c:\\app\\A.TXT|C:\\App\\Sub\\b.txt|C:\\App\\\xe9.txt|C:\\App\\a.tx";
  EXPECT_TRUE(has(other, {0, 12}));
  EXPECT_TRUE(has(other, {13, 16}));
  // Only ASCII letters fold: such a path is logged twice and removed once.
  EXPECT_FALSE(has(other, {30, 12}));
  // The start of a held path is no match: "C:\App\a.tx" lacks the last letter.
  EXPECT_FALSE(has(other, {43, 11}));
}
