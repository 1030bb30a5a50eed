// Setup programs that only unpack their script and licence: bytes, stamps,
// attributes, refusals, and the choice of mode by file name.
#include <gtest/gtest.h>

#include "src/format/entry.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

using namespace fixture;

namespace {

// Both halves must match, so the comparison is exact to FILETIME's 100-nanosecond tick, with no
// tolerance.
bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The text is in UTC, as FileTimeToSystemTime converts without a time zone. It serves failure
// messages only: stamps less than a second apart can print alike yet fail SameTime.
std::string Describe(const FILETIME& stamp) {
  SYSTEMTIME t;
  FileTimeToSystemTime(&stamp, &t);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond);
  return text;
}

// The order matters: the first entry is unpacked as the script and the second as the licence, so
// tests reach the licence as entries[1]. Each call builds a new vector, which a test may change
// freely before encoding it.
std::vector<Entry> ScriptAndLicense() {
  return {{"setup.inf", MinimalScript()}, {"License.txt", kLicense}};
}

// Runs a setup program that is expected to show nothing and end.
void RunSilently(const std::string& exe) {
  winui::Process process = winui::Start(exe);
  // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
  ASSERT_TRUE(process.handle) << exe;
  HWND box = winui::WaitForDialog(process);
  EXPECT_EQ(box, nullptr) << "unexpected dialog: " << winui::WindowText(box) << ": "
                          << winui::MessageText(box);
  EXPECT_EQ(winui::WaitForExit(process), 0);
}

// A setup program that has unpacked its script and licence and now asks
// the previous-version question. While the question is up the two files
// are as extraction left them; answering No at the end deletes them.
class AtQuestion {
 public:
  // Returns once the question is up or the wait has ended. The check is an EXPECT because the
  // ASSERT macros return from their function, which a constructor does not allow.
  explicit AtQuestion(const std::string& exe) : process_(winui::Start(exe)) {
    box_ = winui::WaitForDialog(process_, "Demo Setup");
    EXPECT_NE(box_, nullptr) << "no question from " << exe;
  }
  // Runs when the test's scope ends, so the object must be a named local: a temporary would answer
  // No, and so delete the files, before the checks read them. Without a box there is nothing to
  // press, but the exit is still awaited.
  ~AtQuestion() {
    if (box_) winui::PressButton(box_, IDNO);
    EXPECT_EQ(winui::WaitForExit(process_), 0);
  }

 private:
  winui::Process process_;
  HWND box_ = nullptr;
};

// Runs a setup program that must report exactly one extraction error.
void RunExpectingError(const std::string& exe, const std::string& text) {
  winui::Process process = winui::Start(exe);
  ASSERT_TRUE(process.handle) << exe;
  HWND box = winui::WaitForDialog(process);
  ASSERT_NE(box, nullptr) << "no message shown";
  EXPECT_EQ(winui::WindowText(box), "VLSetup");
  EXPECT_EQ(winui::MessageText(box), text);
  // The message box stands alone, with no window of the program as its owner.
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
  winui::PressButton(box, IDOK);
  // The exit code is 0 after a refusal too, so the message is the only sign of the error checked
  // here.
  EXPECT_EQ(winui::WaitForExit(process), 0);
}

}  // namespace

TEST(Extract, WritesScriptAndLicenseBesideTheProgram) {
  const std::string dir = TestDir();
  std::vector<Entry> entries = ScriptAndLicense();
  entries[0].dosDate = DosDate(2021, 3, 4);
  // Written as 16:20:30, six hours later. DOS times count seconds in steps of two, so the tests
  // keep to even seconds.
  entries[0].dosTime = DosTime(10, 20, 30);
  // 0x21 is the read-only bit 0x01 with the archive bit 0x20.
  entries[1].attributes = 0x21;
  // Entries past the licence are never read in this mode.
  entries.push_back({"extra.bin", std::string(5000, 'x')});
  AtQuestion question(WriteSetup(dir + "\\Setup.exe", SetupImage(entries)));

  EXPECT_EQ(ReadBytes(dir + "\\Uninstal.inf"), entries[0].content);
  EXPECT_EQ(ReadBytes(dir + "\\License.txt"), entries[1].content);
  EXPECT_TRUE(SameTime(LastWriteTime(dir + "\\Uninstal.inf"),
                       FileTimeOf(DosDate(2021, 3, 4), DosTime(16, 20, 30))))
      << Describe(LastWriteTime(dir + "\\Uninstal.inf"));
  EXPECT_EQ(Attributes(dir + "\\License.txt"), DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  // The stored names of the first two entries play no part.
  EXPECT_FALSE(Exists(dir + "\\setup.inf"));
  EXPECT_FALSE(Exists(dir + "\\extra.bin"));
}

struct StampCase {
  const char* label;
  uint16_t date, time;
  uint16_t wantDate, wantTime;
};

class ExtractStamp : public ::testing::TestWithParam<StampCase> {};

// The six hours are added to date and time together, so a late stamp must carry into the day,
// month or year. Only the licence's stamp is varied.
TEST_P(ExtractStamp, IsStoredTimePlusSixHours) {
  const StampCase& c = GetParam();
  const std::string dir = TestDir();
  std::vector<Entry> entries = ScriptAndLicense();
  entries[1].dosDate = c.date;
  entries[1].dosTime = c.time;
  AtQuestion question(WriteSetup(dir + "\\Setup.exe", SetupImage(entries)));
  FILETIME got = LastWriteTime(dir + "\\License.txt");
  EXPECT_TRUE(SameTime(got, FileTimeOf(c.wantDate, c.wantTime)))
      << c.label << ": got " << Describe(got) << ", want "
      << Describe(FileTimeOf(c.wantDate, c.wantTime));
}

// 17:59 is the last minute that stays on its day, ending at 23:59; 18:00 is the first to roll
// over, to 00:00. From 28 February 2024, 20:00:58 must reach the 29th, not 1 March.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractStamp,
    ::testing::Values(
        StampCase{"17:59 same day", DosDate(2020, 5, 10), DosTime(17, 59, 0),
                  DosDate(2020, 5, 10), DosTime(23, 59, 0)},
        StampCase{"18:00 next day", DosDate(2020, 5, 10), DosTime(18, 0, 0),
                  DosDate(2020, 5, 11), DosTime(0, 0, 0)},
        StampCase{"end of February, leap year", DosDate(2024, 2, 28), DosTime(20, 0, 58),
                  DosDate(2024, 2, 29), DosTime(2, 0, 58)},
        StampCase{"new year", DosDate(1999, 12, 31), DosTime(23, 30, 0), DosDate(2000, 1, 1),
                  DosTime(5, 30, 0)}));

struct AttributeCase {
  uint8_t stored;
  DWORD want;  // as Wine reads it back: the archive bit is always reported
};

class ExtractAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(ExtractAttributes, MapStoredBits) {
  const AttributeCase& c = GetParam();
  const std::string dir = TestDir();
  std::vector<Entry> entries = ScriptAndLicense();
  entries[1].attributes = c.stored;
  AtQuestion question(WriteSetup(dir + "\\Setup.exe", SetupImage(entries)));
  // The stored byte is widened to int because a uint8_t would be streamed as a character, not as a
  // number.
  EXPECT_EQ(Attributes(dir + "\\License.txt"), c.want) << "stored 0x" << std::hex << int{c.stored};
}

// 0x10 and 0x08 must leave no trace in the result. 0x27 is 0x01, 0x02, 0x04 and 0x20 together, and
// all four come through; of 0x42 only the hidden bit 0x02 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractAttributes,
    ::testing::Values(AttributeCase{0x00, FILE_ATTRIBUTE_ARCHIVE},
                      AttributeCase{0x10, FILE_ATTRIBUTE_ARCHIVE},
                      AttributeCase{0x08, FILE_ATTRIBUTE_ARCHIVE},
                      AttributeCase{0x21, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
                      AttributeCase{0x27, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY |
                                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                      // Bits the format does not define are dropped.
                      AttributeCase{0x42, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN}));

TEST(Extract, EmptyEntryGivesEmptyFileWithItsStamp) {
  const std::string dir = TestDir();
  std::vector<Entry> entries = ScriptAndLicense();
  entries[1].content = "";
  entries[1].attributes = 0x01;
  AtQuestion question(WriteSetup(dir + "\\Setup.exe", SetupImage(entries)));
  // Existence is checked on its own, so the test does not depend on what ReadBytes gives for a
  // missing file.
  EXPECT_TRUE(Exists(dir + "\\License.txt"));
  EXPECT_EQ(ReadBytes(dir + "\\License.txt"), "");
  EXPECT_TRUE(Attributes(dir + "\\License.txt") & FILE_ATTRIBUTE_READONLY);
  // The test sets no stamp, so this is the Entry default plus six hours: a stored 09:30 on 15 June
  // 2020 gives 15:30.
  EXPECT_TRUE(SameTime(LastWriteTime(dir + "\\License.txt"),
                       FileTimeOf(DosDate(2020, 6, 15), DosTime(15, 30, 0))));
}

TEST(Extract, AnyMagicIsAccepted) {
  const std::string dir = TestDir();
  std::string image = SetupImage(ScriptAndLicense());
  // The first entry starts right after the stub, so these are its first four bytes. Four replace
  // four, which leaves every later offset as it was.
  image.replace(StubLength(), 4, "ABCD");
  AtQuestion question(WriteSetup(dir + "\\Setup.exe", image));
  EXPECT_EQ(ReadBytes(dir + "\\Uninstal.inf"), MinimalScript());
}

TEST(Extract, NoPayloadShowsNothing) {
  const std::string dir = TestDir();
  RunSilently(WriteSetup(dir + "\\Setup.exe", SetupImage({})));
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
}

TEST(Extract, MissingLicenseEntryEndsSilentlyAfterTheScript) {
  const std::string dir = TestDir();
  RunSilently(WriteSetup(dir + "\\Setup.exe", SetupImage({{"setup.inf", MinimalScript()}})));
  // The script is written before the licence is looked for, and it stays: no question is reached
  // whose No would delete it.
  EXPECT_TRUE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
}

// Damage done to the licence entry (the second) of a valid image.
struct DamageCase {
  const char* label;
  const char* message;
  // Changes the image in place; licenseOffset is the first byte of the licence entry. A plain
  // function pointer suffices because the cases' lambdas capture nothing.
  void (*damage)(std::string& image, size_t licenseOffset);
};

class ExtractRefusal : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ExtractRefusal, ShowsMessageAndWritesNothingMore) {
  const DamageCase& c = GetParam();
  const std::string dir = TestDir();
  std::string image = SetupImage(ScriptAndLicense());
  // The licence follows the script directly, so its offset is the stub's length plus that of the
  // encoded script. Damage from there on leaves the script entry whole, which is why it is still
  // unpacked.
  const size_t licenseOffset = StubLength() + EncodeEntry(ScriptAndLicense()[0]).size();
  c.damage(image, licenseOffset);
  RunExpectingError(WriteSetup(dir + "\\Setup.exe", image), c.message);
  EXPECT_EQ(ReadBytes(dir + "\\Uninstal.inf"), MinimalScript()) << c.label;
  EXPECT_FALSE(Exists(dir + "\\License.txt")) << c.label;
}

// Changes only the size the entry claims, as four little-endian bytes; the image keeps its length
// and its other bytes.
void SetEntrySize(std::string& image, size_t offset, uint32_t size) {
  uint8_t field[4];
  WriteLe32(field, size);
  image.replace(offset + kEntrySizeOffset, 4, reinterpret_cast<char*>(field), 4);
}

// The licence is the last entry, so cutting one byte off the image already makes it incomplete.
// Cases are named by index, as the labels hold spaces and commas that a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractRefusal,
    ::testing::Values(
        DamageCase{"entry size 0", "File Error!",
                   [](std::string& image, size_t at) { SetEntrySize(image, at, 0); }},
        DamageCase{"entry smaller than its fixed fields", "File Error!",
                   [](std::string& image, size_t at) { SetEntrySize(image, at, 17); }},
        DamageCase{"name longer than the entry", "File Error!",
                   [](std::string& image, size_t at) {
                     SetEntrySize(image, at, 20);
                     // The entry size of 20 leaves no room for even three bytes of name after the
                     // fixed fields.
                     image[at + kNameLengthOffset] = 3;
                   }},
        DamageCase{"entry runs past the end of the file", "File Error!",
                   [](std::string& image, size_t) { image.resize(image.size() - 1); }},
        DamageCase{"header cut short", "File Error!",
                   [](std::string& image, size_t at) { image.resize(at + 6); }},
        // A cut-off download, told as damage before any memory is asked for.
        DamageCase{"entry size 0xFFFFFFFF, past the end of the file", "File Error!",
                   [](std::string& image, size_t at) { SetEntrySize(image, at, 0xFFFFFFFF); }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::to_string(info.index); });

TEST(Extract, SetupAtTheRootOfADrive) {
  const std::string image = SetupImage(ScriptAndLicense());
  // Files left by an interrupted run could satisfy the reads below without any unpacking. The
  // results are ignored, since usually there is nothing to delete.
  DeleteFileA("D:\\Uninstal.inf");
  DeleteFileA("D:\\License.txt");
  AtQuestion question(WriteSetup("D:\\Install.exe", image));
  EXPECT_EQ(ReadBytes("D:\\Uninstal.inf"), MinimalScript());
  EXPECT_EQ(ReadBytes("D:\\License.txt"), kLicense);
}

TEST(Extract, TooLongAFolderIsRefusedCleanly) {
  std::string dir = TestDir();
  // 250 characters of folders: no room left for "Uninstal.inf".
  while (dir.size() < 250) {
    // The part's length leaves one character for the backslash, so the path ends at exactly 250:
    // from 223, a backslash and 26 letters. Each level is created before the next, as
    // CreateDirectoryA makes only one.
    dir += "\\" + std::string(std::min<size_t>(40, 250 - dir.size() - 1), 'd');
    CreateDirectoryA(dir.c_str(), nullptr);
  }
  // The loop ignores CreateDirectoryA's results, so a folder that could not be made shows up here.
  ASSERT_TRUE(Exists(dir));
  // The short program name still fits in MAX_PATH (260 with the terminator): 250 + 1 + 5 is 256
  // characters, while "Uninstal.inf" would need 263.
  winui::Process process = winui::Start(WriteSetup(dir + "\\S.exe", SetupImage(ScriptAndLicense())));
  HWND box = winui::WaitForDialog(process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(winui::WindowText(box), "Setup Error");
  winui::PressButton(box, IDOK);
  EXPECT_EQ(winui::WaitForExit(process), 0);
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
}

struct NameCase {
  const char* name;
  bool uninstaller;
};

class ProgramName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramName, ChoosesTheMode) {
  const NameCase& c = GetParam();
  const std::string dir = TestDir();
  // Both modes get the same image and the same argument, so the file name alone can make the
  // difference.
  winui::Process process =
      winui::Start(WriteSetup(dir + "\\" + c.name, SetupImage(ScriptAndLicense())),
                   "C:\\nowhere\\Uninstal.inf");
  ASSERT_TRUE(process.handle);
  // Setup unpacks and asks about previous versions; the uninstaller asks
  // for confirmation and unpacks nothing.
  HWND box = winui::WaitForDialog(process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(winui::WindowText(box), c.uninstaller ? "Uninstall" : "Demo Setup") << c.name;
  // Must be read before No is pressed, since that answer deletes what setup unpacked.
  EXPECT_EQ(Exists(dir + "\\Uninstal.inf"), !c.uninstaller) << c.name;
  winui::PressButton(box, IDNO);
  EXPECT_EQ(winui::WaitForExit(process), 0);
}

// The uninstaller's name counts in any letter case and with text before it, but only at the end of
// the file name: a further ".bak" makes the program a setup again.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramName,
                         ::testing::Values(NameCase{"vluninst.EXE", true},
                                           NameCase{"OldVluninst.exe", true},
                                           NameCase{"Vluninst.exe.bak", false},
                                           NameCase{"Setup.exe", false}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // Test names may hold only letters, digits and underscores, so
                             // "Vluninst.exe.bak" becomes "Vluninst_exe_bak". The cast is needed
                             // because isalnum is undefined for negative char values.
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });
