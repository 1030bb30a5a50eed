// Setups whose files are packed together in blocks, Zstandard and LZMA
// alike, through the real stub: each file of a block installs as a file of its own would
// (bytes, stamp, attributes, its line in the uninstall log, its copy
// mode); a damaged block ends the run keeping only the files finished and
// found sound, and blocks that do not add up are refused before anything
// is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "src/format/zstd_block.h"
#include "src/shell/state.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

const char kName[] = "Blocked Together";

// The block methods, each test run for both: what tells their first files
// and their tables, and the seal that names the method.
struct BlockKind {
  const char* name;
  int method;
  const uint8_t* magic;
  uint32_t tableMagic;
  uint32_t methods;  // the seal's, for setups of this method
  uint32_t without;  // a seal that names the other methods but not this one
};
const BlockKind kKinds[] = {
    {"Zstandard", kMethodBlock, kEntryMagicBlock, kZstdBlockTableMagic,
     kSealMethodZstd | kSealMethodBlocks, kSealMethodZstd | kSealMethodLzmaBlocks},
    {"Lzma", kMethodLzmaBlock, kEntryMagicLzmaBlock, kLzmaBlockTableMagic,
     kSealMethodZstd | kSealMethodLzmaBlocks, kSealMethodZstd | kSealMethodBlocks},
};
// The kind of the test that runs.
const BlockKind* kind = &kKinds[0];

class BlockSetup : public ::testing::TestWithParam<BlockKind> {
 protected:
  void SetUp() override { kind = &GetParam(); }
};

Entry With(const std::string& name, const std::string& content, int method,
           uint8_t attributes = 0x20) {
  Entry entry{name, content};
  entry.method = method;
  entry.attributes = attributes;
  return entry;
}

Entry First(const std::string& name, const std::string& content, uint8_t attributes = 0x20) {
  return With(name, content, kind->method, attributes);
}

Entry More(const std::string& name, const std::string& content, uint8_t attributes = 0x20) {
  return With(name, content, kMethodInBlock, attributes);
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Setup.exe in dir: script and licence, then the payload, sealed.
std::string WriteBlockSetup(const std::string& dir, const std::string& script,
                            const std::vector<Entry>& payload) {
  std::vector<Entry> entries = {{"Uninstal.inf", script}, {"License.txt", kLicense}};
  entries.insert(entries.end(), payload.begin(), payload.end());
  return WriteSetup(dir + "\\Setup.exe", Sealed(SetupImage(entries), kind->methods));
}

TEST_P(BlockSetup, EachFileOfABlockInstallsAsAFileOfItsOwn) {
  const std::string dir = TestDir(), target = dir + "\\target";
  std::vector<Entry> payload = {
      // Small files in folders, an empty one amid them, stamps and
      // attributes of their own.
      First("Help\\read me.txt", "Read me.\r\n", 0x21),
      More("empty.dat", ""),
      More("bin\\tool.dll", Mixed(70000, 1), 0x22),
      More("bin\\tool.cfg", "setting=1\r\n"),
      // A file of pieces between two blocks, and LZHUF.
      With("pieces.bin", Mixed(9u << 20, 2), kMethodZstd),
      {"old.txt", Mixed(5000, 3)},
      // Past the window: files that span more than one window's worth.
      First("large one.bin", Mixed(6u << 20, 4)),
      More("large two.bin", Mixed(5u << 20, 5)),
      More("last.txt", "the end"),
      // A block of one file, and a block of one empty file.
      First("alone.txt", "alone"),
      First("nothing.txt", ""),
  };
  payload[2].dosDate = DosDate(2001, 2, 3);
  payload[2].dosTime = DosTime(4, 5, 6);
  bad::RemoveProduct(kName);
  flow::Run run = flow::StartSetup(WriteBlockSetup(
      dir, bad::Script(kName, target, std::to_string(payload.size())), payload));
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion(kName)});
  std::vector<std::string> log = LogLines(target + "\\Uninstal.inf");
  ASSERT_GE(log.size(), payload.size());
  for (size_t i = 0; i < payload.size(); ++i) {
    const Entry& entry = payload[i];
    const std::string path = target + "\\" + entry.name;
    EXPECT_TRUE(ReadBytes(path) == entry.content) << entry.name;
    EXPECT_EQ(log[i].substr(log[i].find('=') + 1), path);
    // The stored time is clock time six hours on.
    uint16_t date = entry.dosDate, time = entry.dosTime;
    ShiftSixHours(&date, &time);
    EXPECT_TRUE(SameTime(LastWriteTime(path), FileTimeOf(date, time))) << entry.name;
  }
  EXPECT_EQ(Attributes(target + "\\Help\\read me.txt"),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(Attributes(target + "\\bin\\tool.dll"),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
  SetFileAttributesA((target + "\\Help\\read me.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  bad::RemoveProduct(kName);
}

// Copy modes inside a block: a file mode 3 keeps is decoded and dropped,
// never written; the files around it are written all the same.
TEST_P(BlockSetup, AFileItsCopyModeKeepsIsLeftAsItStood) {
  const std::string dir = TestDir(), target = dir + "\\target";
  const std::vector<Entry> payload = {First("a.txt", "new a"), More("kept.txt", Mixed(3000, 6)),
                                      More("c.txt", "new c")};
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\kept.txt", "mine");
  WriteBytes(target + "\\c.txt", "old c");
  bad::RemoveProduct(kName);
  const std::string exe = WriteBlockSetup(
      dir, bad::Script(kName, target, "3", "[Copymode]\r\nfilea=1\r\nfileb=3\r\nfilec=1\r\n"),
      payload);
  std::vector<std::string> windows;
  EXPECT_EQ(flow::RunWatched(exe, "/S /LOG=" + dir + "\\setup.log", &windows), kExitInstalled);
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(ReadBytes(target + "\\a.txt"), "new a");
  EXPECT_EQ(ReadBytes(target + "\\kept.txt"), "mine");
  EXPECT_EQ(ReadBytes(target + "\\c.txt"), "new c");
  const std::string log = ReadBytes(dir + "\\setup.log");
  EXPECT_NE(log.find("Left"), std::string::npos) << log;
  bad::RemoveProduct(kName);
}

// A file whose bytes fail their check: the files of the block finished
// before it stay, it and those after it are taken away and named in the
// step log, and the silent run ends as for any damaged setup. Sealed as
// the tool seals, so that only the block's own checks can find it.
TEST_P(BlockSetup, ADamagedBlockKeepsOnlyTheFilesFinishedSound) {
  const std::string dir = TestDir(), target = dir + "\\target";
  const std::vector<Entry> payload = {{"before.txt", "before"},
                                      First("one.txt", Mixed(4000, 7)),
                                      More("two.txt", Mixed(300000, 8)),
                                      More("three.txt", "three")};
  std::vector<Entry> entries = {{"Uninstal.inf", bad::Script(kName, target, "4")},
                                {"License.txt", kLicense}};
  entries.insert(entries.end(), payload.begin(), payload.end());
  std::string image = SetupImage(entries);
  // The block table follows the first block entry's fixed fields and name.
  const size_t table =
      image.find(std::string(reinterpret_cast<const char*>(kind->magic), 4), StubLength()) +
      kEntryFixedSize + std::string("one.txt").size();
  ASSERT_EQ(ReadLe32(reinterpret_cast<const uint8_t*>(&image[table])), kind->tableMagic);
  image[table + kZstdBlockTableHead + 4] ^= 0x01;  // the second file's check
  bad::RemoveProduct(kName);
  const std::string exe = WriteSetup(dir + "\\Setup.exe", Sealed(image, kind->methods));
  std::vector<std::string> windows;
  EXPECT_EQ(flow::RunWatched(exe, "/S /LOG=" + dir + "\\setup.log", &windows), kExitDamaged);
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(ReadBytes(target + "\\one.txt"), payload[1].content);
  EXPECT_FALSE(Exists(target + "\\two.txt"));
  EXPECT_FALSE(Exists(target + "\\three.txt"));
  const std::string log = ReadBytes(dir + "\\setup.log");
  EXPECT_NE(log.find("Damaged"), std::string::npos) << log;
  EXPECT_NE(log.find(target + "\\two.txt"), std::string::npos) << log;
  EXPECT_NE(log.find(target + "\\three.txt"), std::string::npos) << log;
  bad::RemoveProduct(kName);
}

// Blocks whose entries do not add up, sealed as the tool would: setup
// refuses the payload before it writes any file of it, and the sound setup
// they were made from installs. Entries whose magic the seal does not name
// are damage where they stand, as they have always been.
TEST_P(BlockSetup, BlocksThatDoNotAddUpAreRefusedBeforeAnyFileIsWritten) {
  const std::vector<Entry> sound = {{"before.txt", "before"}, First("one.txt", "one"),
                                    More("two.txt", "two")};
  // The last entry's unpacked size, one more than the block holds for it.
  auto longer = [](std::string& image) {
    const size_t at = image.rfind("two.txt") + 7;
    uint8_t* size = reinterpret_cast<uint8_t*>(&image[at]);
    WriteLe32(size, ReadLe32(size) + 1);
  };
  const struct {
    const char* label;
    std::vector<Entry> payload;
    std::string fileNum;
    uint32_t methods;
    std::function<void(std::string&)> spoil;
    long exitCode;
    bool beforeWritten;
  } cases[] = {
      {"a further file with no block before it", {{"before.txt", "before"}, More("two.txt", "two")},
       "2", kind->methods, nullptr, kExitDamaged, false},
      {"a block whose files pass the script's count", sound, "2", kind->methods, nullptr,
       kExitDamaged, false},
      {"sizes that pass the block's", sound, "3", kind->methods, longer, kExitDamaged, false},
      {"a seal that names blocks without Zstandard", sound, "3", kSealMethodBlocks, nullptr,
       kExitDamaged, true},
      {"a seal that does not name the block's method", sound, "3", kind->without, nullptr,
       kExitDamaged, true},
      {"the sound block", sound, "3", kind->methods, nullptr, kExitInstalled, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = TestDir(), target = dir + "\\target";
    std::vector<Entry> entries = {{"Uninstal.inf", bad::Script(kName, target, c.fileNum)},
                                  {"License.txt", kLicense}};
    entries.insert(entries.end(), c.payload.begin(), c.payload.end());
    std::string image = SetupImage(entries);
    if (c.spoil) c.spoil(image);
    bad::RemoveProduct(kName);
    const std::string exe = WriteSetup(dir + "\\Setup.exe", Sealed(image, c.methods));
    std::vector<std::string> windows;
    EXPECT_EQ(flow::RunWatched(exe, "/S", &windows), c.exitCode);
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(Exists(target + "\\before.txt"), c.beforeWritten);
    EXPECT_EQ(Exists(target + "\\two.txt"), c.exitCode == kExitInstalled);
    if (c.exitCode == kExitInstalled) EXPECT_EQ(ReadBytes(target + "\\two.txt"), "two");
    bad::RemoveProduct(kName);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, BlockSetup, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<BlockKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
