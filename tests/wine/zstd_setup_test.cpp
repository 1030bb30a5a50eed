// Setups with Zstandard entries as vlpack builds them, through the real
// stub: mixed with LZHUF ones they install byte for byte, a large file's
// pieces and all; a frame that setup must not decode stops the run and
// leaves no file behind, sealed or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "src/format/zstd_frame.h"
#include "src/shell/state.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

const char kName[] = "Squeezed";

// Setup.exe in dir: the script as zstd, the licence as LZHUF, then the
// payload, sealed as vlpack seals an archive of both methods.
std::string WriteMixedSetup(const std::string& dir, const std::string& target,
                            const std::vector<Entry>& payload) {
  std::vector<Entry> entries = {
      {"Uninstal.inf", bad::Script(kName, target, std::to_string(payload.size()))},
      {"License.txt", kLicense}};
  entries[0].method = kMethodZstd;
  entries.insert(entries.end(), payload.begin(), payload.end());
  return WriteSetup(dir + "\\Setup.exe", Sealed(SetupImage(entries), kSealMethodZstd));
}

Entry Zstd(const std::string& name, const std::string& content) {
  Entry entry{name, content};
  entry.method = kMethodZstd;
  return entry;
}

TEST(ZstdSetup, MixedWithLzhufInstallsByteForByte) {
  const std::string dir = TestDir(), target = dir + "\\target";
  // Two whole pieces and a short one; a long run that packs to almost
  // nothing; no bytes at all; LZHUF between them.
  const std::vector<Entry> payload = {
      Zstd("pieces.bin", Mixed(2 * kZstdPiece + 4321, 1)),
      Zstd("zeros.bin", std::string(20u << 20, '\0')),
      {"old.bin", Mixed(5000, 2)},
      Zstd("empty.txt", ""),
      Zstd("small.txt", "A few words.\r\n"),
  };
  bad::RemoveProduct(kName);
  flow::Run run = flow::StartSetup(WriteMixedSetup(dir, target, payload));
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  bad::ExpectMessagesThenExit(run.process, {bad::Completion(kName)});
  for (const Entry& entry : payload) {
    EXPECT_TRUE(ReadBytes(target + "\\" + entry.name) == entry.content) << entry.name;
  }
  bad::RemoveProduct(kName);
}

// Frames vlpack never writes, sealed all the same: the header check stops
// the first before the library sees it, the library the second. The file
// is taken away again, and a silent run ends as for any damaged setup;
// the sound frame they were made from installs.
TEST(ZstdSetup, AFrameSetupMustNotDecodeStopsTheRunAndLeavesNoFile) {
  const std::string data = Mixed(5000, 3);
  const std::string frame = EncodeEntry(Zstd("x", data)).substr(kEntryFixedSize + 1);
  ASSERT_EQ(uint8_t(frame[4]), 0x64);  // 2-byte size, single segment, checksum
  std::string window = frame, checksum = frame;
  window[4] = char(frame[4] & ~0x20);  // a window descriptor follows: 16 MB
  window.insert(5, 1, char(14 << 3));
  checksum.back() = char(checksum.back() ^ 0x01);
  const struct {
    const char* label;
    std::string stream;
    long exitCode;
  } cases[] = {
      {"a window over 8 MB", window, kExitDamaged},
      {"a content checksum that does not match", checksum, kExitDamaged},
      {"the sound frame", frame, kExitInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = TestDir(), target = dir + "\\target";
    std::string entry = bad::RawEntry("bad.bin", uint32_t(data.size()), c.stream);
    entry.replace(0, 4, "VLZ\0", 4);
    std::string image = SetupImage({{"Uninstal.inf", bad::Script(kName, target, "2")},
                                    {"License.txt", kLicense},
                                    Zstd("good.txt", "Sound.\r\n")}) +
                        entry;
    bad::RemoveProduct(kName);
    const std::string exe = WriteSetup(dir + "\\Setup.exe", Sealed(image, kSealMethodZstd));
    winui::Process process = winui::Start(exe, "/S", dir);
    EXPECT_EQ(winui::WaitForExit(process), c.exitCode);
    if (c.exitCode == kExitInstalled) {
      EXPECT_EQ(ReadBytes(target + "\\bad.bin"), data);
    } else {
      EXPECT_FALSE(Exists(target + "\\bad.bin"));
    }
    bad::RemoveProduct(kName);
  }
}

}  // namespace
