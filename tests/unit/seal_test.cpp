// The seal record: its CRC-32, finding and filling it, the image CRC that a
// code signature leaves unchanged, and the records in the built stubs and
// in a setup that vlpack builds and osslsigncode signs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/image.h"
#include "src/format/seal.h"
#include "tools/vlpack/file_io.h"

namespace {

// A slow reference for Crc32 that shares no code or table with it. It starts from all ones, shifts
// each byte out lowest bit first, applies the reflected polynomial when the bit shifted out is 1,
// and inverts the result.
uint32_t BitwiseCrc(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes on each run.
std::vector<uint8_t> Random(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// A missing file gives an empty vector, which the tests on built files use to tell that there is
// nothing to check.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// another program opens the file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}

// The length of the synthetic images below: about a stub's.
const uint32_t kImageSize = 41472;

// A stub-sized image with a PE header of the given kind and a record.
std::vector<uint8_t> PeImage(bool plus, uint32_t recordAt) {
  std::vector<uint8_t> image = Random(kImageSize, 5);
  // Random bytes might contain the marker by chance. Breaking its first byte leaves the copy
  // placed below as the one FindSeal can find.
  for (size_t i = 0; i + 8 <= image.size(); ++i) {
    if (std::equal(kSealMarker, kSealMarker + 8, image.begin() + long(i))) image[i] = 0;
  }
  image[0] = 'M';
  image[1] = 'Z';
  // The optional header starts 24 bytes after the PE signature: 0x80 + 24 = 152.
  const uint32_t pe = 0x80, opt = pe + 24;
  WriteLe32(&image[0x3C], pe);
  image[pe] = 'P';
  image[pe + 1] = 'E';
  image[pe + 2] = image[pe + 3] = 0;
  WriteLe16(&image[opt], plus ? 0x20B : 0x10B);
  // The number of data directories, just before the directories themselves, which start 4 bytes on
  // at 96 or 112.
  WriteLe32(&image[opt + (plus ? 108 : 92)], 16);
  std::copy(kSealMarker, kSealMarker + 8, image.begin() + recordAt);
  // Zeros after the marker make the record an unfilled one, with an archive length of 0.
  std::fill(image.begin() + recordAt + 8, image.begin() + recordAt + kSealRecordSize, 0);
  return image;
}

}  // namespace

TEST(Crc32, MatchesTheStandardCheckAndABitwiseOneInPieces) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  // No data leaves the starting value as it is, and the null pointer is acceptable with length 0.
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  const std::vector<uint8_t> data = Random(1000, 1);
  const uint32_t whole = BitwiseCrc(data);
  EXPECT_EQ(Crc32(0, data.data(), data.size()), whole);
  // Any split, including ones off the eight-byte steps, continues alike.
  for (size_t split : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(13), size_t(999)}) {
    // The CRC of the first piece goes in as the start of the second. The inversions at the end and
    // the beginning cancel out, so the result equals one pass over the whole.
    uint32_t crc = Crc32(0, data.data(), split);
    EXPECT_EQ(Crc32(crc, data.data() + split, data.size() - split), whole) << split;
  }
}

TEST(Seal, FoundOnlyWhenThereIsExactlyOneWholeRecord) {
  // An image of zeros holds no marker, and the answer is -1 and not offset 0, which would be a
  // valid place.
  std::vector<uint8_t> image(200, 0);
  EXPECT_EQ(FindSeal(image.data(), uint32_t(image.size())), -1);
  std::copy(kSealMarker, kSealMarker + 8, image.begin() + 40);
  EXPECT_EQ(FindSeal(image.data(), uint32_t(image.size())), 40);
  // The marker so near the end that the record would not fit.
  EXPECT_EQ(FindSeal(image.data(), 40 + kSealRecordSize - 1), -1);
  // With two markers nothing tells which record is the real one, so neither is returned.
  std::copy(kSealMarker, kSealMarker + 8, image.begin() + 120);
  EXPECT_EQ(FindSeal(image.data(), uint32_t(image.size())), -1);
}

TEST(Seal, FillThenReadGivesTheArchiveFiguresAndTheImageCrc) {
  // PE32 and PE32+ place the data directories differently, so both layouts are tried.
  for (bool plus : {false, true}) {
    std::vector<uint8_t> image = PeImage(plus, 30000);
    SealRecord record;
    ASSERT_TRUE(ReadSeal(image.data(), uint32_t(image.size()), &record));
    EXPECT_EQ(record.archiveLength, 0u);
    ASSERT_TRUE(FillSeal(image.data(), uint32_t(image.size()), 123456, 0xDEADBEEF));
    ASSERT_TRUE(ReadSeal(image.data(), uint32_t(image.size()), &record));
    EXPECT_EQ(record.archiveLength, 123456u);
    EXPECT_EQ(record.archiveCrc, 0xDEADBEEFu);
    // The CRC is computed here over the already filled image and still equals the stored one,
    // because it leaves out the fields that filling writes, its own included.
    EXPECT_EQ(record.imageCrc, SealImageCrc(image.data(), uint32_t(image.size()), 30000));
    // The reserved bytes stay zero.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 30000 + kSealReservedOffset,
                                   image.begin() + 30000 + kSealRecordSize),
              std::vector<uint8_t>(kSealRecordSize - kSealReservedOffset, 0));
  }
  std::vector<uint8_t> none(kImageSize, 0);
  // Without a record FillSeal reports failure and must not have touched a byte.
  EXPECT_FALSE(FillSeal(none.data(), uint32_t(none.size()), 1, 1));
  EXPECT_EQ(none, std::vector<uint8_t>(kImageSize, 0));
}

TEST(Seal, ImageCrcIgnoresWhatSigningChangesAndNothingElse) {
  for (bool plus : {false, true}) {
    // The certificate table is data directory 4, so its entry lies 4 * 8 = 32 bytes into the
    // directories: at 152 + 96 + 32 = 280 for PE32 and 296 for PE32+.
    const uint32_t opt = 0x80 + 24, certEntry = opt + (plus ? 112 : 96) + 32;
    std::vector<uint8_t> image = PeImage(plus, 20000);
    const uint32_t before = SealImageCrc(image.data(), uint32_t(image.size()), 20000);
    std::vector<uint8_t> signed_ = image;
    WriteLe32(&signed_[opt + 64], 0x12345);             // CheckSum
    WriteLe32(&signed_[certEntry], 40000);              // certificate table offset
    WriteLe32(&signed_[certEntry + 4], 0x900);          // and size
    WriteLe32(&signed_[20000 + kSealLengthOffset], 7);  // the record's own fields
    WriteLe32(&signed_[20000 + kSealImageCrcOffset], 9);
    EXPECT_EQ(SealImageCrc(signed_.data(), uint32_t(signed_.size()), 20000), before) << plus;
    // Positions close to the ignored fields, to show that the gaps are no wider than needed: opt +
    // 68 is the first byte after CheckSum, certEntry - 1 and + 8 enclose the certificate entry,
    // and 20000 + 20 lies inside the record itself. The first and last byte of the image cover its
    // ends.
    for (uint32_t at : {0u, opt + 60, opt + 68, certEntry - 1, certEntry + 8, 20000u + 20,
                        kImageSize - 1}) {
      std::vector<uint8_t> damaged = image;
      // Flipping one bit guarantees that the byte differs from the original, which writing a fixed
      // value would not.
      damaged[at] ^= 0x10;
      EXPECT_NE(SealImageCrc(damaged.data(), uint32_t(damaged.size()), 20000), before)
          << plus << " at " << at;
    }
  }
}

// Both stubs carry one unfilled record, so that vlpack can fill it.
TEST(Seal, EachBuiltStubHoldsOneUnfilledRecord) {
  for (const char* arch : {"x86_64", "i686"}) {
    const std::string path = std::string(VL_OUT_DIR) + "/stub/" + arch + "/vlsetup.exe";
    std::vector<uint8_t> stub = ReadFile(path);
    if (stub.empty()) GTEST_SKIP() << path << " not built";
    // The length worked out from the headers equals the file's size, so nothing follows the image
    // in a bare stub, and vlpack's archive can begin right there.
    ASSERT_EQ(StubImageLength(stub.data(), uint32_t(stub.size()), stub.size()), stub.size()) << path;
    SealRecord record;
    ASSERT_TRUE(ReadSeal(stub.data(), uint32_t(stub.size()), &record)) << path;
    EXPECT_EQ(record.archiveLength, 0u) << path;
  }
}

// A setup that vlpack builds carries its archive's figures, and they and the
// image CRC still hold after a real code signature.
TEST(Seal, BuiltSetupKeepsItsSealThroughASignature) {
  const std::string stubPath = std::string(VL_OUT_DIR) + "/stub/x86_64/vlsetup.exe";
  const size_t stubSize = ReadFile(stubPath).size();
  if (stubSize == 0) GTEST_SKIP() << stubPath << " not built";
  // The process id keeps test runs going on at the same time apart; remove_all then clears what an
  // earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("seal_test." + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "prod" / "files");
  // Each temporary stream closes at the end of its statement, before vlpack reads the folder.
  std::ofstream(dir / "prod" / "setup.inf") << "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\n";
  std::ofstream(dir / "prod" / "License.txt") << "Licence.\r\n";
  WriteFile((dir / "prod" / "files" / "data.bin").string(), Random(300000, 3));
  const std::string setup = (dir / "Setup.exe").string();
  ASSERT_EQ(std::system((std::string(VLPACK_PATH) + " build --stub " + stubPath + " --output " +
                         setup + " " + (dir / "prod").string() + " >/dev/null")
                            .c_str()),
            0);
  const std::vector<uint8_t> built = ReadFile(setup);
  // The archive starts where the setup's own headers end the stub image.
  const uint32_t image = StubImageLength(built.data(), uint32_t(built.size()), built.size());
  // The headers inside the setup must give the stub's own size, or the archive would be looked for
  // in the wrong place.
  ASSERT_EQ(image, stubSize);
  SealRecord record;
  ASSERT_TRUE(ReadSeal(built.data(), image, &record));
  // In an unsigned setup the archive reaches to the end of the file.
  EXPECT_EQ(record.archiveLength, built.size() - image);
  // Zstandard blocks by default: the CRC is sealed as the methods field
  // says (inverted where it names any).
  EXPECT_EQ(record.methods, kSealMethodZstd | kSealMethodBlocks);
  EXPECT_EQ(record.archiveCrc,
            SealedArchiveCrc(Crc32(0, built.data() + image, record.archiveLength), record.methods));
  EXPECT_EQ(record.imageCrc, SealImageCrc(built.data(), image, uint32_t(FindSeal(built.data(), image))));

  // The checks on the unsigned setup have run by now, so a machine without these tools still tests
  // them.
  if (std::system("command -v osslsigncode >/dev/null && command -v openssl >/dev/null") != 0) {
    GTEST_SKIP() << "osslsigncode or openssl missing: the signature is not tried";
  }
  const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  const std::string signedPath = (dir / "Signed.exe").string();
  // Makes a throwaway self-signed certificate; -nodes leaves the key unencrypted, so that signing
  // asks for no passphrase.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Test -days 2 -keyout " +
                         key + " -out " + cert + " >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("osslsigncode sign -certs " + cert + " -key " + key + " -in " + setup +
                         " -out " + signedPath + " >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::vector<uint8_t> signature = ReadFile(signedPath);
  ASSERT_GT(signature.size(), built.size());
  // Signing has to have changed bytes inside the stub image. Otherwise the equal image CRC below
  // would prove nothing.
  ASSERT_NE(std::vector<uint8_t>(signature.begin(), signature.begin() + image),
            std::vector<uint8_t>(built.begin(), built.begin() + image));
  // The signature changes the headers, not where they end the image.
  EXPECT_EQ(StubImageLength(signature.data(), uint32_t(signature.size()), signature.size()), image);
  SealRecord after;
  ASSERT_TRUE(ReadSeal(signature.data(), image, &after));
  EXPECT_EQ(after.archiveLength, record.archiveLength);
  // Covers archiveLength bytes and not the rest of the file, because the signature follows the
  // archive.
  EXPECT_EQ(SealedArchiveCrc(Crc32(0, signature.data() + image, after.archiveLength), after.methods),
            after.archiveCrc);
  EXPECT_EQ(SealImageCrc(signature.data(), image, uint32_t(FindSeal(signature.data(), image))),
            after.imageCrc);
  // Reached when no ASSERT has returned earlier; after such a failure the files stay in place to
  // be looked at.
  fs::remove_all(dir);
}

// The record of a stub's own signature, which a setup built with --sign
// carries after its stub image: written, it reads back with a CRC that
// covers it and the tail; anything that would put the archive elsewhere or
// make the copy no signed image is refused.
TEST(StubSignature, WrittenReadsBackAndDamageIsRefused) {
  const uint32_t image = 91648;
  const std::vector<uint8_t> tail = Random(1432, 7);
  const StubSignature written = {image + 8, 1424, 0x216D3, 0, 1432};
  uint8_t record[kStubSignatureSize];
  WriteStubSignature(record, written, tail.data());
  StubSignature read;
  ASSERT_TRUE(ReadStubSignature(record, image, &read));
  EXPECT_EQ(read.certOffset, image + 8);
  EXPECT_EQ(read.certSize, 1424u);
  EXPECT_EQ(read.checkSum, 0x216D3u);
  EXPECT_EQ(read.tailSize, 1432u);
  EXPECT_EQ(Crc32(StubSignatureHeadCrc(record), tail.data(), tail.size()), read.crc);
  // The CRC takes every byte of the record's head and of the tail.
  for (size_t at : {size_t(0), size_t(9), size_t(19)}) {
    uint8_t changed[kStubSignatureSize];
    std::copy(record, record + sizeof record, changed);
    changed[at] ^= 0x10;
    StubSignature other;
    if (ReadStubSignature(changed, image, &other)) {
      EXPECT_NE(Crc32(StubSignatureHeadCrc(changed), tail.data(), other.tailSize), read.crc) << at;
    }
  }

  const struct {
    const char* name;
    uint32_t offset, size;
  } refused[] = {
      {"a table before the image's end", image - 8, 1432},
      {"an empty table", image, 0},
      {"a table smaller than its header", image, 7},
      {"a table past the limit", image, kStubTailMax + 8},
      {"a gap past the limit", image + kStubTailMax, 8},
      {"an offset and a size that wrap", image + 16, 0xFFFFFFF8u},
  };
  for (const auto& c : refused) {
    WriteStubSignature(record, {c.offset, c.size, 0, 0, 0}, tail.data());
    EXPECT_FALSE(ReadStubSignature(record, image, &read)) << c.name;
  }
  WriteStubSignature(record, written, tail.data());
  record[3] = 'X';
  EXPECT_FALSE(ReadStubSignature(record, image, &read)) << "another marker";
}
