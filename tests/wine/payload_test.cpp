// Payload files (logged under the next free key, under their copy mode) and
// the uninstaller copy, through the stub's own extractor and the platform's
// profile functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "src/archive/extract.h"
#include "src/archive/folders.h"
#include "src/base/version.h"
#include "src/format/entry.h"
#include "src/format/lzhuf.h"
#include "src/shell/hooks.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"
#include "tools/vlpack/pack/archive_writer.h"

using namespace fixture;

namespace {

// A setup program in the test's folder whose script and licence have been
// taken out, so that the archive cursor stands at the first payload file.
struct Packed {
  std::string exe;
  std::string script;
};

Packed Unpacked(const std::string& dir, const std::string& scriptText,
               const std::vector<Entry>& payload) {
  std::vector<Entry> entries = {{"setup.inf", scriptText}, {"License.txt", kLicense}};
  entries.insert(entries.end(), payload.begin(), payload.end());
  Packed setup{WriteSetup(dir + "\\Setup.exe", SetupImage(entries)), dir + "\\Uninstal.inf"};
  char target[TextRoom(kPathBufferSize)];
  snprintf(target, sizeof target, "%s", setup.script.c_str());
  EXPECT_EQ(
      ExtractEntryFrom(setup.exe.c_str(), target, kFirstEntry, setup.script.c_str(), &shellHooks),
      1);
  snprintf(target, sizeof target, "%s\\License.txt", dir.c_str());
  EXPECT_EQ(
      ExtractEntryFrom(setup.exe.c_str(), target, kNextEntry, setup.script.c_str(), &shellHooks),
      1);
  return setup;
}

// One payload-file call as the install sequence makes it, and the message
// box it showed, if any.
struct Call : ShownBox {
  int result = -1;
  std::string path;  // the caller's buffer afterwards
};

Call ExtractPayload(const Packed& setup, const std::string& dir, int answer = IDOK) {
  Call call;
  char buffer[kTextPathCapacity];
  snprintf(buffer, sizeof buffer, "%s", dir.c_str());
  call.result = RunAnswering(
      [&] {
        return ExtractEntryFrom(setup.exe.c_str(), buffer, kPayloadFile, setup.script.c_str(),
                                &shellHooks);
      },
      &call, answer);
  call.path = buffer;
  return call;
}

std::string LogValue(const std::string& script, const std::string& key) {
  char value[256] = {};
  GetPrivateProfileStringA("Uninstall", key.c_str(), "", value, sizeof value, script.c_str());
  return value;
}

std::string Letter(int code) { return std::string(1, static_cast<char>(code)); }

// A log that already holds the keys of the given letter codes.
std::string LogOf(int fromCode, int toCode) {
  std::string section = "[Uninstall]\r\n";
  for (int c = fromCode; c <= toCode; ++c) {
    section += "file" + Letter(c) + "=C:\\Old\\" + std::to_string(c) + ".txt\r\n";
  }
  return section;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

TEST(PayloadFile, ExampleScriptGivesItsLogInArchiveOrder) {
  const std::string script =
      "[Install]\r\nDefDir=D:\\Program Files\\Demo\r\nAppName=Demo\r\n"
      "AppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\nFileNum=3\r\n"
      "\r\n[Links]\r\nlinka=Demo.exe\r\nlinkfilea=Demo.LNK\r\nlinkb=Demo.hlp\r\n"
      "linkfileb=Demo Help.LNK\r\n\r\n[Copymode]\r\nfilea=1\r\nfileb=1\r\nfilec=2\r\n";
  std::vector<Entry> payload = {{"Demo.exe", std::string(30000, '\x90') + "MZ code"},
                                {"Demo.hlp", "help pages"},
                                {"Readme.txt", "Read me first.\r\n"}};
  payload[1].dosDate = DosDate(2019, 11, 2);
  payload[1].dosTime = DosTime(18, 10, 0);
  payload[1].attributes = 0x21;
  const std::string dir = "D:\\Program Files\\Demo";
  Packed setup = Unpacked(TestDir(), script, payload);

  for (const Entry& entry : payload) {
    Call call = ExtractPayload(setup, dir);
    EXPECT_EQ(call.result, 1) << entry.name;
    EXPECT_FALSE(call.shown) << call.caption << ": " << call.text;
    EXPECT_EQ(call.path, dir + "\\" + entry.name);
    EXPECT_EQ(ReadBytes(call.path), entry.content) << entry.name;
  }
  EXPECT_EQ(LogLines(setup.script),
            (std::vector<std::string>{"filea=D:\\Program Files\\Demo\\Demo.exe",
                                      "fileb=D:\\Program Files\\Demo\\Demo.hlp",
                                      "filec=D:\\Program Files\\Demo\\Readme.txt"}));
  // Written as any entry is: stamp six hours on, stored attributes.
  EXPECT_TRUE(SameTime(LastWriteTime(dir + "\\Demo.hlp"),
                       FileTimeOf(DosDate(2019, 11, 3), DosTime(0, 10, 0))));
  EXPECT_EQ(Attributes(dir + "\\Demo.hlp"), DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});

  // A FileNum beyond the archive: the first missing entry ends it quietly
  // and logs nothing.
  Call missing = ExtractPayload(setup, dir);
  EXPECT_EQ(missing.result, 0);
  EXPECT_FALSE(missing.shown) << missing.caption << ": " << missing.text;
  EXPECT_EQ(LogLines(setup.script).size(), 3u);
}

struct ExistingLogCase {
  const char* label;
  const char* log;    // the maker's [Uninstall] section
  const char* first;  // key the next payload file takes
  const char* second; // and the one after it
};

void PrintTo(const ExistingLogCase& c, std::ostream* out) { *out << c.label; }

class PayloadExistingLog : public ::testing::TestWithParam<ExistingLogCase> {};

// The copy mode follows the log key: only the key the file lands on says
// "keep", so a kept file shows that its mode was read under that key.
TEST_P(PayloadExistingLog, ShiftsLogKeyAndCopyModeAlike) {
  const ExistingLogCase& c = GetParam();
  std::string copymode = "[Copymode]\r\n";
  for (const char* key : {"filea", "fileb", "filec", "filed"}) {
    copymode += std::string(key) + (std::string(key) == c.first ? "=3\r\n" : "=1\r\n");
  }
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  Packed setup = Unpacked(test, MinimalScript(2) + c.log + copymode,
                         {{"Tool.exe", "new tool"}, {"Tool.hlp", "new help"}});
  CreateDirectoryA(dir.c_str(), nullptr);
  WriteBytes(dir + "\\Tool.exe", "old tool");
  WriteBytes(dir + "\\Tool.hlp", "old help");
  const std::vector<std::string> before = LogLines(setup.script);

  Call first = ExtractPayload(setup, dir);
  Call second = ExtractPayload(setup, dir);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(second.result, 1);
  EXPECT_FALSE(first.shown || second.shown);
  EXPECT_EQ(LogValue(setup.script, c.first), dir + "\\Tool.exe") << c.label;
  EXPECT_EQ(LogValue(setup.script, c.second), dir + "\\Tool.hlp") << c.label;
  EXPECT_EQ(ReadBytes(dir + "\\Tool.exe"), "old tool") << c.label;
  EXPECT_EQ(ReadBytes(dir + "\\Tool.hlp"), "new help") << c.label;
  // What the maker's log held is still there.
  std::vector<std::string> after = LogLines(setup.script);
  for (const std::string& line : before) {
    if (line.back() != '=') EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadExistingLog,
    ::testing::Values(
        ExistingLogCase{"filea and fileb taken",
                        "[Uninstall]\r\nfilea=X:\\Old\\Tool.exe\r\nfileb=X:\\Old\\Tool.hlp\r\n",
                        "filec", "filed"},
        ExistingLogCase{"an empty fileb is reused",
                        "[Uninstall]\r\nfilea=X:\\Old\\Tool.exe\r\nfileb=\r\nfilec=X:\\Old\\Tool.hlp\r\n",
                        "fileb", "filed"}));

struct CopyModeCase {
  const char* label;
  const char* copymode;  // [Copymode] section, or nothing
  bool exists;           // a file stands at the target already
  int answer;            // button for the question; 0: no question expected
  bool written;
  const char* onDisk = "Data.txt";  // the existing file's name
};

void PrintTo(const CopyModeCase& c, std::ostream* out) { *out << c.label; }

class PayloadCopyMode : public ::testing::TestWithParam<CopyModeCase> {};

TEST_P(PayloadCopyMode, DecidesOverAnExistingFile) {
  const CopyModeCase& c = GetParam();
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  Packed setup = Unpacked(test, MinimalScript(2) + c.copymode,
                         {{"Data.txt", "new data"}, {"Next.txt", "next file"}});
  if (c.exists) {
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteBytes(dir + "\\" + c.onDisk, "old data");
  }

  Call call = ExtractPayload(setup, dir, c.answer ? c.answer : IDOK);
  EXPECT_EQ(call.result, 1) << c.label;
  EXPECT_EQ(call.shown, c.answer != 0) << c.label << ": " << call.text;
  if (c.answer && call.shown) {
    EXPECT_EQ(call.text, "File exists.  Overwrite?");
    EXPECT_EQ(call.caption, dir + "\\Data.txt");
    EXPECT_TRUE(call.yesNo);
    EXPECT_TRUE(call.warningIcon);
  }
  EXPECT_EQ(ReadBytes(dir + "\\Data.txt"), c.written ? "new data" : "old data") << c.label;
  // Logged whether written or left, and the entry is used up either way.
  EXPECT_EQ(LogValue(setup.script, "filea"), dir + "\\Data.txt") << c.label;
  Call next = ExtractPayload(setup, dir);
  EXPECT_EQ(next.result, 1);
  EXPECT_EQ(ReadBytes(dir + "\\Next.txt"), "next file") << c.label;
  EXPECT_EQ(LogValue(setup.script, "fileb"), dir + "\\Next.txt") << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadCopyMode,
    ::testing::Values(
        CopyModeCase{"1 overwrites", "[Copymode]\r\nfilea=1\r\n", true, 0, true},
        CopyModeCase{"2 answered Yes overwrites", "[Copymode]\r\nfilea=2\r\n", true, IDYES, true},
        CopyModeCase{"2 answered No keeps", "[Copymode]\r\nfilea=2\r\n", true, IDNO, false},
        // Names are the same in any letters: the file is found all the same.
        CopyModeCase{"2 asks over a file named in capitals", "[Copymode]\r\nfilea=2\r\n", true,
                     IDNO, false, "DATA.TXT"},
        CopyModeCase{"2 without a file asks nothing", "[Copymode]\r\nfilea=2\r\n", false, 0, true},
        CopyModeCase{"3 keeps", "[Copymode]\r\nfilea=3\r\n", true, 0, false},
        CopyModeCase{"3 without a file writes", "[Copymode]\r\nfilea=3\r\n", false, 0, true},
        CopyModeCase{"0 overwrites", "[Copymode]\r\nfilea=0\r\n", true, 0, true},
        CopyModeCase{"4 overwrites", "[Copymode]\r\nfilea=4\r\n", true, 0, true},
        CopyModeCase{"no [Copymode] overwrites", "", true, 0, true},
        // Another key's mode does not apply to this file.
        CopyModeCase{"fileb's mode is not filea's", "[Copymode]\r\nfileb=3\r\n", true, 0, true}));

TEST(PayloadFile, StoredNameWithBackslashesCreatesItsDirectories) {
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  Packed setup = Unpacked(test, MinimalScript(1), {{"doc\\api\\Index.txt", "index"}});
  Call call = ExtractPayload(setup, dir);
  EXPECT_EQ(call.result, 1);
  EXPECT_EQ(ReadBytes(dir + "\\doc\\api\\Index.txt"), "index");
  EXPECT_EQ(LogLines(setup.script), std::vector<std::string>{"filea=" + dir + "\\doc\\api\\Index.txt"});
}

struct NameCase {
  const char* label;
  std::string name;  // empty: a name that brings the path to pathLength
  unsigned pathLength;
  bool accepted;
  const char* says;  // part of the refusal's text
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class PayloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PayloadName, IsRefusedBeforeAnythingIsWritten) {
  const NameCase& c = GetParam();
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  std::string name = c.name.empty() ? std::string(c.pathLength - dir.size() - 1, 'n') : c.name;
  Packed setup = Unpacked(test, MinimalScript(1), {{name, "payload"}});

  Call call = ExtractPayload(setup, dir);
  if (c.accepted) {
    EXPECT_EQ(call.result, 1) << c.label;
    EXPECT_FALSE(call.shown) << c.label << ": " << call.text;
    EXPECT_EQ(call.path.size(), c.pathLength);
    EXPECT_EQ(ReadBytes(call.path), "payload") << c.label;
    EXPECT_EQ(LogValue(setup.script, "filea"), call.path);
    return;
  }
  EXPECT_EQ(call.result, 0) << c.label;
  EXPECT_TRUE(call.shown) << c.label;
  EXPECT_EQ(call.caption, "VLSetup");
  EXPECT_NE(call.text.find(c.says), std::string::npos) << call.text;
  EXPECT_NE(call.text.find(name), std::string::npos) << call.text;
  EXPECT_EQ(call.path, dir) << c.label;
  EXPECT_TRUE(LogLines(setup.script).empty()) << c.label;
  EXPECT_FALSE(Exists(dir)) << c.label;
  EXPECT_FALSE(Exists(test + "\\evil.txt")) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadName,
    ::testing::Values(NameCase{"path of 255 characters fits", "", 255, true, ""},
                      NameCase{"path of 256 characters", "", 256, false, "too long"},
                      NameCase{"parent directory", "..\\evil.txt", 0, false, "invalid"},
                      NameCase{"parent deeper down", "sub\\..\\..\\evil.txt", 0, false, "invalid"},
                      NameCase{"rooted", "\\evil.txt", 0, false, "invalid"},
                      NameCase{"drive", "C:evil.txt", 0, false, "invalid"}));

TEST(PayloadFile, LogLettersGoOnPastZ) {
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  std::vector<Entry> payload;
  for (int i = 1; i <= 27; ++i) payload.push_back({"f" + std::to_string(i) + ".txt", "x"});
  Packed setup = Unpacked(test, MinimalScript(27), payload);
  for (size_t i = 0; i < payload.size(); ++i) ASSERT_EQ(ExtractPayload(setup, dir).result, 1) << i;
  std::vector<std::string> log = LogLines(setup.script);
  ASSERT_EQ(log.size(), 27u);
  EXPECT_EQ(log[25], "filez=" + dir + "\\f26.txt");
  EXPECT_EQ(log[26], "file{=" + dir + "\\f27.txt");
}

// The 159th key has letter code 255; the 160th file takes the first
// numbered key, and the maker's keys stay as they were.
TEST(PayloadFile, LogKeysGoOnPastTheLastLetter) {
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  Packed setup = Unpacked(test, MinimalScript(3) + LogOf('a', 254),
                         {{"Last.txt", "last"}, {"Over.txt", "over"}, {"Next.txt", "next"}});
  for (const char* name : {"Last.txt", "Over.txt", "Next.txt"}) {
    Call call = ExtractPayload(setup, dir);
    EXPECT_EQ(call.result, 1) << name;
    EXPECT_FALSE(call.shown) << call.text;
  }
  EXPECT_EQ(ReadBytes(dir + "\\Over.txt"), "over");
  std::vector<std::string> log = LogLines(setup.script);
  ASSERT_EQ(log.size(), 161u);
  EXPECT_EQ(log.front(), "filea=C:\\Old\\97.txt");
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"file" + Letter(255) + "=" + dir + "\\Last.txt",
                                      "file160=" + dir + "\\Over.txt", "file161=" + dir + "\\Next.txt"}));
}

// Past the letters a copy mode is read under the numbered key the file
// lands on.
TEST(PayloadFile, NumberedKeysTakeTheirCopyModes) {
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  Packed setup = Unpacked(test, MinimalScript(2) + LogOf('a', 255) +
                                    "[Copymode]\r\nfile160=3\r\nfile161=1\r\n",
                         {{"Kept.txt", "new"}, {"Over.txt", "new"}});
  CreateDirectoryA(dir.c_str(), nullptr);
  WriteBytes(dir + "\\Kept.txt", "old");
  WriteBytes(dir + "\\Over.txt", "old");
  EXPECT_EQ(ExtractPayload(setup, dir).result, 1);
  EXPECT_EQ(ExtractPayload(setup, dir).result, 1);
  EXPECT_EQ(ReadBytes(dir + "\\Kept.txt"), "old");
  EXPECT_EQ(ReadBytes(dir + "\\Over.txt"), "new");
  EXPECT_EQ(LogValue(setup.script, "file160"), dir + "\\Kept.txt");
  EXPECT_EQ(LogValue(setup.script, "file161"), dir + "\\Over.txt");
}

// A setup file past 4 GB, sparse: its first payload entry is almost 4 GB
// long with a stream that is a hole of zeros, and the second starts past
// 2^32. Setup lets the bytes after a stream's code pass, so the hole
// decodes to what zero bits give; the second entry is found only where an
// offset does not wrap at 32 bits.
TEST(PayloadFile, EntriesPastFourGigabytesOfFile) {
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  const std::string front = SetupImage({{"setup.inf", MinimalScript(2)}, {"License.txt", kLicense}});
  const uint64_t holeSize = 0xFFFFFF00u;
  EntryHeader header;
  header.name = "hole.bin";
  const uint32_t holeUnpacked = 120;  // where zero bits end a match
  const std::vector<uint8_t> hole =
      EntryHead(header, holeUnpacked, holeSize - kEntryFixedSize - header.name.size());
  ASSERT_FALSE(hole.empty());
  const Entry tail = {"tail.txt", std::string(5000, 't') + "the end"};
  const std::string tailBytes = EncodeEntry(tail);
  const uint64_t tailAt = front.size() + holeSize;
  ASSERT_GT(tailAt, uint64_t(1) << 32);

  Packed setup{WriteSetup(test + "\\Setup.exe", front + std::string(hole.begin(), hole.end())),
               test + "\\Uninstal.inf"};
  HANDLE file = CreateFileA(setup.exe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(tailAt);
  DWORD written = 0;
  EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  EXPECT_TRUE(WriteFile(file, tailBytes.data(), static_cast<DWORD>(tailBytes.size()), &written, nullptr));
  CloseHandle(file);

  char target[TextRoom(kPathBufferSize)];
  snprintf(target, sizeof target, "%s", setup.script.c_str());
  ASSERT_EQ(
      ExtractEntryFrom(setup.exe.c_str(), target, kFirstEntry, setup.script.c_str(), &shellHooks),
      1);
  snprintf(target, sizeof target, "%s\\License.txt", test.c_str());
  ASSERT_EQ(
      ExtractEntryFrom(setup.exe.c_str(), target, kNextEntry, setup.script.c_str(), &shellHooks),
      1);

  // What the decoder makes of zero bits, had in memory here.
  std::vector<uint8_t> zeros(4096), work(kLzhufWorkSize);
  std::string expected;
  ByteSink collect = {[](void* context, const uint8_t* data, uint32_t size) {
                         static_cast<std::string*>(context)->append(
                             reinterpret_cast<const char*>(data), size);
                       },
                       &expected};
  ASSERT_EQ(LzhufDecode(zeros.data(), static_cast<uint32_t>(zeros.size()), holeUnpacked,
                        reinterpret_cast<LzhufWork*>(work.data()), &collect),
            0u);

  Call first = ExtractPayload(setup, dir);
  EXPECT_EQ(first.result, 1);
  EXPECT_FALSE(first.shown) << first.caption << ": " << first.text;
  EXPECT_EQ(ReadBytes(dir + "\\hole.bin"), expected);
  Call second = ExtractPayload(setup, dir);
  EXPECT_EQ(second.result, 1);
  EXPECT_FALSE(second.shown) << second.caption << ": " << second.text;
  EXPECT_EQ(ReadBytes(dir + "\\tail.txt"), tail.content);
  // The file ends with it: no further entry, and no message.
  Call end = ExtractPayload(setup, dir);
  EXPECT_EQ(end.result, 0);
  EXPECT_FALSE(end.shown) << end.caption << ": " << end.text;
  DeleteFileA(setup.exe.c_str());
}

// The decoder's working block is the one memory an entry takes, the same
// for any size; without it the entry is refused before anything is made.
// Movable blocks come from a table of handles, which is taken up here.
TEST(PayloadFile, NoMemoryForTheDecoderIsToldBeforeTheFileIsMade) {
  const std::string test = TestDir();
  const std::string dir = test + "\\App";
  Packed setup = Unpacked(test, MinimalScript(1), {{"a.txt", "payload"}});
  std::vector<HGLOBAL> taken;
  while (taken.size() < (1u << 20)) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 1);
    if (!block) break;
    taken.push_back(block);
  }
  const bool exhausted = taken.size() < (1u << 20);
  Call call;
  if (exhausted) call = ExtractPayload(setup, dir);
  for (HGLOBAL block : taken) GlobalFree(block);
  if (!exhausted) GTEST_SKIP() << "movable blocks do not run out here";
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(call.caption, "VLSetup");
  EXPECT_EQ(call.text, "Can't get memory!");
  EXPECT_FALSE(Exists(dir));
  EXPECT_TRUE(LogLines(setup.script).empty());
}

// What stands where the uninstaller goes: nothing, a file of this many
// bytes without a version, or a copy of the stub whose version resource
// says high.low, with bytes appended so that it differs from the stub.
struct StubCopyCase {
  const char* label;
  long fillerSize;  // -1: nothing there; 0 and more: unversioned bytes
  bool versioned;
  uint32_t high, low;
  bool replaced;
};

void PrintTo(const StubCopyCase& c, std::ostream* out) { *out << c.label; }

const uint32_t kHigh = VL_STUB_VERSION_MAJOR << 16 | VL_STUB_VERSION_MINOR;
const uint32_t kLow = VL_STUB_VERSION_PATCH << 16 | VL_STUB_VERSION_BUILD;

// The fixed part of the stub's version resource: after the resource's key,
// "VS_VERSION_INFO" in UTF-16, led by its signature.
size_t FixedVersionAt(const std::string& image) {
  std::string key;
  for (char c : std::string("VS_VERSION_INFO")) key += std::string{c, '\0'};
  const size_t at = image.find(key);
  EXPECT_NE(at, std::string::npos) << "no version resource in the stub";
  if (at == std::string::npos) return at;
  EXPECT_EQ(image.find(key, at + 1), std::string::npos);
  EXPECT_EQ(image.substr(at + 34, 4), std::string("\xBD\x04\xEF\xFE", 4));
  return at + 34;
}

std::string WithVersion(std::string image, uint32_t high, uint32_t low) {
  const size_t at = FixedVersionAt(image);
  if (at == std::string::npos) return image;
  for (int i = 0; i < 4; ++i) {
    image[at + 8 + i] = static_cast<char>(high >> (8 * i));
    image[at + 12 + i] = static_cast<char>(low >> (8 * i));
  }
  return image + "an earlier or later build";
}

class StubCopy : public ::testing::TestWithParam<StubCopyCase> {};

TEST_P(StubCopy, KeepsOnlyANewerVersion) {
  const StubCopyCase& c = GetParam();
  const std::string test = TestDir();
  Packed setup = Unpacked(test, MinimalScript(1), {{"Data.txt", "data"}});
  const std::string target = test + "\\Vluninst.exe";
  std::string old;
  if (c.versioned) {
    old = WithVersion(ReadBytes(StubPath()), c.high, c.low);
  } else if (c.fillerSize >= 0) {
    old = std::string(c.fillerSize, 'o');
  }
  if (c.versioned || c.fillerSize >= 0) WriteBytes(target, old);

  char path[TextRoom(kPathBufferSize)];
  snprintf(path, sizeof path, "%s", target.c_str());
  EXPECT_EQ(ExtractEntryFrom(setup.exe.c_str(), path, kStubCopy, setup.script.c_str(), &shellHooks),
            1);
  // Compared as a whole; printed, an image would fill the screen.
  EXPECT_TRUE(ReadBytes(target) == (c.replaced ? ReadBytes(StubPath()) : old))
      << (c.replaced ? "not replaced" : "replaced");

  // The copy left the archive cursor where it was.
  Call payload = ExtractPayload(setup, test + "\\App");
  EXPECT_EQ(payload.result, 1);
  EXPECT_EQ(ReadBytes(test + "\\App\\Data.txt"), "data");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StubCopy,
    ::testing::Values(
        StubCopyCase{"nothing there", -1, false, 0, 0, true},
        StubCopyCase{"empty file", 0, false, 0, 0, true},
        // An uninstaller from before versions, or anything else there.
        StubCopyCase{"unversioned, of the earlier 39,936-byte layout", 39936, false, 0, 0, true},
        StubCopyCase{"unversioned, larger than the stub", 80000, false, 0, 0, true},
        StubCopyCase{"the same version", -1, true, kHigh, kLow, true},
        StubCopyCase{"an older major version", -1, true, kHigh - 0x10000, 0, true},
        StubCopyCase{"an older version with a larger low part", -1, true, kHigh - 1, 0xFFFFFFFF,
                     true},
        StubCopyCase{"a newer build", -1, true, kHigh, kLow + 1, false},
        StubCopyCase{"a newer minor version", -1, true, kHigh + 1, 0, false},
        StubCopyCase{"a newer major version", -1, true, kHigh + 0x10000, 0, false}));

// The system's own reading of the stub's version: what the tests patch and
// what setup compares is the file version there.
TEST(StubCopy, CarriesTheFileVersion) {
  const std::string stub = StubPath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(stub.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(stub.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwFileVersionMS, kHigh);
  EXPECT_EQ(fixed->dwFileVersionLS, kLow);
  EXPECT_EQ(FixedVersionAt(ReadBytes(stub)) % 4, 0u);
}

TEST(StubCopy, CreatesNoDirectory) {
  const std::string test = TestDir();
  Packed setup = Unpacked(test, MinimalScript(0), {});
  char path[TextRoom(kPathBufferSize)];
  snprintf(path, sizeof path, "%s\\Missing\\Vluninst.exe", test.c_str());
  EXPECT_EQ(ExtractEntryFrom(setup.exe.c_str(), path, kStubCopy, setup.script.c_str(), &shellHooks),
            1);
  EXPECT_FALSE(Exists(test + "\\Missing"));
}

TEST(StubCopy, IsAnUninstallerWithoutArchive) {
  const std::string test = TestDir();
  Packed setup = Unpacked(test, MinimalScript(1), {{"Data.txt", "data"}});
  const std::string windows = test + "\\Windows";
  CreateDirectoryA(windows.c_str(), nullptr);
  const std::string uninstaller = windows + "\\Vluninst.exe";
  char path[TextRoom(kPathBufferSize)];
  snprintf(path, sizeof path, "%s", uninstaller.c_str());
  ASSERT_EQ(ExtractEntryFrom(setup.exe.c_str(), path, kStubCopy, setup.script.c_str(), &shellHooks),
            1);

  const std::string copy = ReadBytes(uninstaller);
  // The running stub's image exactly, as long as its headers say.
  ASSERT_EQ(copy.size(), StubLength());
  EXPECT_EQ(copy, ReadBytes(StubPath()));
  // No entry after the image: the copy's first-entry read finds nothing.
  char target[TextRoom(kPathBufferSize)];
  snprintf(target, sizeof target, "%s\\Uninstal.inf", windows.c_str());
  EXPECT_EQ(ExtractEntryFrom(uninstaller.c_str(), target, kFirstEntry, target, &shellHooks), 0);

  // Started under its name with a script path, it runs in uninstall mode:
  // it asks for confirmation and unpacks nothing beside itself.
  winui::Process process = winui::Start(uninstaller, setup.script, windows);
  ASSERT_TRUE(process.handle);
  HWND box = winui::WaitForDialog(process);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(winui::WindowText(box), "Uninstall");
  EXPECT_EQ(winui::MessageText(box),
            "Are you sure you want to completely\nremove Demo from your computer?");
  winui::PressButton(box, IDNO);
  EXPECT_EQ(winui::WaitForExit(process), 0);
  EXPECT_FALSE(Exists(windows + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(windows + "\\License.txt"));
}

// A payload file on a read-only drive (R:, a read-only mount that
// scripts/wine-test maps; root is stopped by it as by nothing else) is named
// with Retry and Cancel; Cancel ends the call with 0 and nothing written.
TEST(PayloadFile, ReadOnlyDriveIsNamedAndCancelEndsTheCall) {
  if (!Exists("R:\\")) GTEST_SKIP() << "R: is not mapped (scripts/wine-test could not mount it)";
  const std::string test = TestDir();
  Packed setup = Unpacked(test, MinimalScript(1), {{"a.txt", "data", DosDate(2020, 6, 15),
                                                    DosTime(9, 30, 0), 0x21}});
  Call call = ExtractPayload(setup, "R:\\App", IDCANCEL);
  EXPECT_EQ(call.result, 0);
  EXPECT_TRUE(call.shown);
  EXPECT_EQ(call.caption, "VLSetup");
  EXPECT_EQ(call.text, "Setup cannot write the file\nR:\\App\\a.txt\n"
                       "It may be in use or read-only, or the disk may be full.");
  EXPECT_FALSE(Exists("R:\\App"));
  // The log names it: a cancelled install takes the whole script away.
  EXPECT_EQ(LogValue(setup.script, "filea"), "R:\\App\\a.txt");
}
