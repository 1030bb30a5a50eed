// Setups whose seal record vlpack filled: damage anywhere in the archive,
// a cut-off download and a wrong size field are refused before anything is
// written; a code signature appended after the archive is not damage; and
// the decoder's own findings stop an unsealed setup's damaged entry.
#include <gtest/gtest.h>

#include <functional>

#include "src/archive/seal_check.h"
#include "src/archive/setup_file.h"
#include "src/format/entry.h"
#include "src/format/method.h"
#include "src/format/seal.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;
using bad::Message;

namespace {

const char kName[] = "Sealed";
const Message kDamaged = {"Setup Error",
                          "This setup program is damaged.\nObtain it again and start the new copy."};

struct Layout {
  std::string image;  // sealed
  size_t script, license, payload;  // entry offsets
};

Layout SealedSetup(const std::string& target) {
  std::vector<Entry> entries = {{"Uninstal.inf", bad::Script(kName, target, "1")},
                                {"License.txt", kLicense},
                                {"data.txt", std::string(3000, 'd') + "end"}};
  Layout at;
  at.script = StubLength();
  at.license = at.script + EncodeEntry(entries[0]).size();
  at.payload = at.license + EncodeEntry(entries[1]).size();
  at.image = Sealed(SetupImage(entries));
  return at;
}


struct DamageCase {
  const char* label;
  std::function<void(Layout&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

class SealedDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SealedDamage, IsRefusedBeforeAnythingIsWritten) {
  const std::string dir = TestDir();
  Layout at = SealedSetup(dir + "\\target");
  GetParam().damage(at);
  flow::Run run = flow::StartSetup(WriteSetup(dir + "\\Setup.exe", at.image));
  bad::ExpectMessagesThenExit(run.process, {kDamaged});
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"Setup.exe"});
}

void Flip(std::string& image, size_t at) { image[at] = static_cast<char>(image[at] ^ 0x04); }

// Headers that put the image's end elsewhere: the raw size of the section
// whose data comes last, grown by the given bytes.
void GrowLastSection(std::string& image, uint32_t by) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&image[0]);
  const uint32_t pe = ReadLe32(bytes + 0x3C);
  const uint32_t table = pe + 24 + ReadLe16(bytes + pe + 20);
  uint8_t* last = nullptr;
  for (uint32_t i = 0; i < ReadLe16(bytes + pe + 6); ++i) {
    uint8_t* section = bytes + table + i * 40;
    if (!last || ReadLe32(section + 20) > ReadLe32(last + 20)) last = section;
  }
  WriteLe32(last + 16, ReadLe32(last + 16) + by);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealedDamage,
    ::testing::Values(
        DamageCase{"a bit of the script's stream",
                   [](Layout& at) { Flip(at.image, at.license - 3); }},
        DamageCase{"a bit of the licence's stored name",
                   [](Layout& at) { Flip(at.image, at.license + kNameOffset); }},
        DamageCase{"a bit of the payload entry's stream",
                   [](Layout& at) { Flip(at.image, at.image.size() - 1); }},
        DamageCase{"the payload entry's size field",
                   [](Layout& at) { Flip(at.image, at.payload + kEntrySizeOffset + 2); }},
        DamageCase{"the payload's unpacked size",
                   [](Layout& at) { Flip(at.image, at.payload + kNameOffset + 8 + 3); }},
        DamageCase{"cut off by one byte", [](Layout& at) { at.image.pop_back(); }},
        DamageCase{"cut off inside the script", [](Layout& at) { at.image.resize(at.script + 20); }},
        DamageCase{"nothing after the stub image",
                   [](Layout& at) { at.image.resize(StubLength()); }},
        DamageCase{"headers whose image ends inside the archive",
                   [](Layout& at) { GrowLastSection(at.image, 512); }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::to_string(info.index); });

// An archive whose seal names a method this stub does not know (a later
// one) is refused as damaged before anything is written, where it would
// otherwise decode that method's entries as one it knows.
TEST(Seal, AMethodThisStubDoesNotKnowIsRefusedWhole) {
  const std::string dir = TestDir();
  std::vector<Entry> entries = {{"Uninstal.inf", bad::Script(kName, dir + "\\target", "1")},
                                {"License.txt", kLicense},
                                {"data.txt", std::string(3000, 'd') + "end"}};
  entries[0].method = entries[2].method = kMethodZstd;
  // The lowest method bit that no method of this stub claims.
  const uint32_t unknown = (kSealKnownMethods + 1) & ~kSealKnownMethods;
  const std::string image = Sealed(SetupImage(entries), kSealMethodZstd | unknown);
  ASSERT_EQ(image.compare(StubLength(), 4, "VLZ\0", 4), 0);
  flow::Run run = flow::StartSetup(WriteSetup(dir + "\\Setup.exe", image));
  bad::ExpectMessagesThenExit(run.process, {kDamaged});
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"Setup.exe"});
}

// Headers that the system's loader refuses to start (an image past the
// file's end, no section at all) never reach setup; its own reading of them
// still finds no archive, rather than one at a made-up offset.
TEST(Seal, HeadersWithoutAnImageLengthHoldNoArchive) {
  const std::string dir = TestDir();
  Layout good = SealedSetup(dir + "\\target");
  const uint32_t archive = static_cast<uint32_t>(good.image.size() - StubLength());
  const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(good.image.data()) + StubLength(),
                             archive);
  const std::string sound = WriteSetup(dir + "\\Sound.exe", good.image);
  EXPECT_TRUE(ArchiveMatches(sound.c_str(), archive, crc));

  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"an image past the file's end",
       [](std::string& image) { GrowLastSection(image, static_cast<uint32_t>(image.size())); }},
      {"no section",
       [](std::string& image) {
         const uint32_t pe = ReadLe32(reinterpret_cast<const uint8_t*>(&image[0x3C]));
         image[pe + 6] = image[pe + 7] = 0;
       }},
      {"no PE signature",
       [](std::string& image) {
         image[ReadLe32(reinterpret_cast<const uint8_t*>(&image[0x3C]))] = 'X';
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string image = good.image;
    c.damage(image);
    const std::string path = WriteSetup(dir + "\\Damaged.exe", image);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ImageLengthOf(file), 0u);
    CloseHandle(file);
    EXPECT_FALSE(ArchiveMatches(path.c_str(), archive, crc));
    // An unsealed setup's headers-only check.
    EXPECT_FALSE(ArchiveMatches(path.c_str(), 0, 0));
  }
}

// What a code signature does to a setup: the PE header's CheckSum and
// certificate-table entry change, and the certificate table follows the
// archive, padded to eight bytes.
std::string SignedLike(std::string image) {
  const uint32_t pe = ReadLe32(reinterpret_cast<const uint8_t*>(&image[0x3C]));
  const uint32_t opt = pe + 24;
  const bool plus = ReadLe16(reinterpret_cast<const uint8_t*>(&image[opt])) == 0x20B;
  while (image.size() % 8) image += '\0';
  const std::string certificate(1500, 'S');
  uint8_t field[4];
  WriteLe32(field, static_cast<uint32_t>(image.size()));
  image.replace(opt + (plus ? 112 : 96) + 32, 4, reinterpret_cast<char*>(field), 4);
  WriteLe32(field, static_cast<uint32_t>(certificate.size()));
  image.replace(opt + (plus ? 112 : 96) + 36, 4, reinterpret_cast<char*>(field), 4);
  WriteLe32(field, 0x0001F00D);
  image.replace(opt + 64, 4, reinterpret_cast<char*>(field), 4);
  return image + certificate;
}

TEST(Seal, SignedSetupInstallsAsBefore) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  Layout at = SealedSetup(target);
  bad::RemoveProduct(kName);
  flow::Run run = flow::StartSetup(WriteSetup(dir + "\\Setup.exe", SignedLike(at.image)));
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion(kName)});
  EXPECT_EQ(ReadBytes(target + "\\data.txt"), std::string(3000, 'd') + "end");
  bad::RemoveProduct(kName);
}

// Bytes after the archive do not count whatever their amount: a file past
// 4 GB (sparse here) is checked and installed as any other.
TEST(Seal, FilePastFourGigabytesInstallsAsBefore) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  Layout at = SealedSetup(target);
  bad::RemoveProduct(kName);
  const std::string exe = WriteSetup(dir + "\\Setup.exe", at.image);
  HANDLE file = CreateFileA(exe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = (4500LL << 20);
  EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion(kName)});
  EXPECT_EQ(ReadBytes(target + "\\data.txt"), std::string(3000, 'd') + "end");
  bad::RemoveProduct(kName);
  DeleteFileA(exe.c_str());
}

// Without a filled record setup checks nothing up front, as before; the
// decoder's findings still stop a damaged entry, which leaves no file.
TEST(Seal, UnsealedDamageStopsAtTheDecoder) {
  const std::string dir = TestDir();
  Layout at = SealedSetup(dir + "\\target");
  const std::string unsealed = SetupImage({}) + at.image.substr(StubLength());
  // A stream cut short: the decoder runs out of bits.
  std::string image = unsealed;
  image.resize(image.size() - 8);
  uint8_t field[4];
  WriteLe32(field, static_cast<uint32_t>(image.size() - at.payload));
  image.replace(at.payload + kEntrySizeOffset, 4, reinterpret_cast<char*>(field), 4);
  flow::Run run = flow::StartSetup(WriteSetup(dir + "\\Setup.exe", image));
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {{"VLSetup", "File Error!"}, {"Setup Error", "Setup Error!"}});
  EXPECT_FALSE(Exists(dir + "\\target\\data.txt"));
}

}  // namespace
