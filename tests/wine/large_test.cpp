// Setups of gigabytes end to end: packed, listed, checked and extracted by
// the maker's library, installed through the wizard, every file compared
// by size and CRC-32 (never against a second copy), and setup's peak
// working set, read while its completion message is up, held against a
// 1 KB product's. The files are made here from fixed seeds and removed
// again; this program takes minutes and runs under the "large" label.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "src/format/seal.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/pack/build.h"
#include "tools/vlpack/text_format.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kName[] = "Large";
const char kUninstallEntry[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Large";
const uint64_t kMiB = 1 << 20;
// What a setup may take beyond a 1 KB product's install, whatever it holds.
const uint64_t kMemoryAllowance = 64 * kMiB;
// Extraction of gigabytes on a busy machine: far more than it needs.
const DWORD kInstallPatience = 3600000;

// Bytes no encoder can shrink, the same for a seed every time
// (xorshift64*).
struct Noise {
  uint64_t state;
  void Fill(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i += 8) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      const uint64_t word = state * 0x2545F4914F6CDD1DULL;
      for (size_t k = 0; k < 8 && i + k < size; ++k) data[i + k] = uint8_t(word >> (8 * k));
    }
  }
};

struct Digest {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const Digest& other) const { return size == other.size && crc == other.crc; }
};

std::ostream& operator<<(std::ostream& out, const Digest& d) {
  return out << d.size << " bytes, CRC-32 " << std::hex << d.crc << std::dec;
}

HANDLE OpenForWriting(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD done = 0;
  return WriteFile(file, data, size, &done, nullptr) && done == size;
}

// A file of noise; returns its digest, taken as it is written.
Digest WriteNoiseFile(const std::string& path, uint64_t size, uint64_t seed) {
  Digest digest;
  HANDLE file = OpenForWriting(path);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
  Noise noise{seed};
  std::vector<uint8_t> piece(kMiB);
  for (uint64_t left = size; left && file != INVALID_HANDLE_VALUE;) {
    const DWORD n = DWORD(left < piece.size() ? left : piece.size());
    noise.Fill(piece.data(), n);
    if (!WriteAll(file, piece.data(), n)) {
      ADD_FAILURE() << path << ": cannot write";
      break;
    }
    digest.crc = Crc32(digest.crc, piece.data(), n);
    digest.size += n;
    left -= n;
  }
  CloseHandle(file);
  return digest;
}

// Zeros with a few kilobytes of noise near the start, in the middle and at
// the end, which catch bytes that land in the wrong place. Sparse: the
// zeros take no room on disk.
void WriteMarkedZeros(const std::string& path, uint64_t size, uint64_t seed) {
  HANDLE file = OpenForWriting(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  Noise noise{seed};
  std::vector<uint8_t> mark(4096);
  for (uint64_t at : {uint64_t(1000), size / 2 + 7, size - mark.size()}) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(at);
    noise.Fill(mark.data(), mark.size());
    EXPECT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN) &&
                WriteAll(file, mark.data(), DWORD(mark.size())))
        << path;
  }
  CloseHandle(file);
}

Digest FileDigest(const std::string& path) {
  Digest digest;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return digest;
  std::vector<uint8_t> piece(4 * kMiB);
  DWORD got = 0;
  while (ReadFile(file, piece.data(), DWORD(piece.size()), &got, nullptr) && got) {
    digest.crc = Crc32(digest.crc, piece.data(), got);
    digest.size += got;
  }
  CloseHandle(file);
  return digest;
}

// A product folder as the maker lays it out, under dir.
std::string ProductFolder(const std::string& dir, const std::string& target) {
  const std::string product = dir + "\\product";
  CreateDirectoryA(product.c_str(), nullptr);
  CreateDirectoryA((product + "\\files").c_str(), nullptr);
  WriteBytes(product + "\\setup.inf",
             "[Install]\r\nDefDir=" + target + "\r\nAppName=" + kName +
                 "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\n");
  WriteBytes(product + "\\License.txt", kLicense);
  return product;
}

// vlpack build of the product folder; returns the setup's path. methodOf,
// when given, picks each entry's method (Zstandard at level 1).
std::string Build(const std::string& product,
                  std::function<int(const std::string&)> methodOf = nullptr) {
  BuildOptions options;
  options.productDir = product;
  options.stub = StubPath();
  options.methodOf = methodOf;
  options.zstdLevel = 1;
  BuildResult result;
  EXPECT_TRUE(BuildSetup(options, &result));
  for (const Diagnostic& item : result.diagnostics.Items()) {
    ADD_FAILURE() << FormatDiagnostic(item);
  }
  return product + "\\Setup.exe";
}

// The row of vlpack list that names the entry.
std::string ListedRow(const std::string& listing, const std::string& name) {
  std::istringstream rows(listing);
  std::string row;
  while (std::getline(rows, row)) {
    if (row.find("  " + name + " ") != std::string::npos) return row;
  }
  return "";
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Runs the whole install into target as a person clicks it and returns the
// setup's peak working set in bytes, read while the completion message is
// up (0 when it could not be read).
uint64_t InstallMeasuringPeak(const std::string& exe, const std::string& target) {
  bad::RemoveProduct(kName);
  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  EXPECT_TRUE(flow::WalkWizard(run, target));
  HWND done = winui::WaitForDialog(run.process, "Setup Complete", kInstallPatience);
  EXPECT_NE(done, nullptr) << "no completion message";
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  uint64_t peak = 0;
  if (K32GetProcessMemoryInfo(run.process.handle, &counters, sizeof counters)) {
    peak = counters.PeakWorkingSetSize;
  }
  if (done) winui::PressButton(done, IDOK);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  return peak;
}

// The peak of a product of one 1 KB file, measured once for the program.
uint64_t BaselinePeak() {
  static uint64_t peak = 0;
  if (peak) return peak;
  const std::string dir = "C:\\vltest\\baseline";
  RemoveTree(dir);
  CreateDirectoryA("C:\\vltest", nullptr);
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string product = ProductFolder(dir, dir + "\\target");
  WriteNoiseFile(product + "\\files\\small.bin", 1024, 1);
  peak = InstallMeasuringPeak(Build(product), dir + "\\target");
  RemoveTree(dir);
  EXPECT_GT(peak, 0u) << "the peak working set of setup could not be read";
  return peak;
}

struct PackedFile {
  std::string name;
  uint64_t size;
  Digest digest;
};

uint64_t Kilobytes(const std::vector<PackedFile>& files) {
  uint64_t bytes = 0;
  for (const PackedFile& file : files) bytes += file.size;
  return (bytes + 1023) / 1024;
}

// The installed files against what was packed, then the peak against the
// baseline and the registry's size.
void ExpectInstalled(const std::string& target, const std::vector<PackedFile>& files,
                     uint64_t peak) {
  for (const PackedFile& file : files) {
    EXPECT_EQ(FileDigest(target + "\\" + file.name), file.digest) << file.name;
  }
  const uint64_t baseline = BaselinePeak();
  EXPECT_GT(peak, 0u);
  EXPECT_LE(peak, baseline + kMemoryAllowance)
      << "peak working set " << peak / 1024 << " KB against " << baseline / 1024
      << " KB for a 1 KB product";
  std::printf("peak working set: %llu KB; for a 1 KB product: %llu KB\n",
              (unsigned long long)(peak / 1024), (unsigned long long)(baseline / 1024));
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, kUninstallEntry, "EstimatedSize"),
            (long long)Kilobytes(files));
}

}  // namespace

// More than 2 GB of noise: the setup file passes 2^31 bytes. The first
// entry, of nearly 2 GB, is Zstandard (stored blocks, which cost little to
// pack and decode); the LZHUF entry after it straddles 2^31, so that both
// methods are read near and past that offset and the slow LZHUF coder
// works on 64 MB, not gigabytes.
TEST(Large, IncompressibleSetupPastTwoGigabytes) {
  BaselinePeak();
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string product = ProductFolder(dir, target);
  std::vector<PackedFile> files = {{"big.bin", 2000 * kMiB, {}}, {"more.bin", 64 * kMiB, {}}};
  uint64_t seed = 11;
  for (PackedFile& file : files) {
    file.digest = WriteNoiseFile(product + "\\files\\" + file.name, file.size, seed++);
  }
  const std::string setup = Build(product, [](const std::string& name) {
    return name == "more.bin" ? kMethodLzhuf : kMethodZstd;
  });
  for (const PackedFile& file : files) DeleteFileA((product + "\\files\\" + file.name).c_str());
  const uint64_t setupSize = FileSize(setup);
  EXPECT_GT(setupSize, uint64_t(1) << 31);

  std::ostringstream listed;
  Diagnostics problems;
  EXPECT_EQ(ListSetup(setup, listed, &problems), 0) << listed.str();
  EXPECT_NE(ListedRow(listed.str(), "big.bin").find(" 2097152000 "), std::string::npos)
      << listed.str();
  EXPECT_NE(ListedRow(listed.str(), "big.bin").find("zstd"), std::string::npos) << listed.str();
  EXPECT_NE(ListedRow(listed.str(), "more.bin").find("lzhuf"), std::string::npos) << listed.str();
  EXPECT_NE(listed.str().find(Thousands(setupSize) + " bytes with the stub"), std::string::npos)
      << listed.str();
  std::ostringstream checked;
  EXPECT_EQ(CheckSetup(setup, checked, ShowProgress::kNo, &problems), 0);
  EXPECT_NE(checked.str().find(": ok: 2 payload files, "), std::string::npos) << checked.str();
  for (const Diagnostic& item : problems.Items()) ADD_FAILURE() << FormatDiagnostic(item);

  const uint64_t peak = InstallMeasuringPeak(setup, target);
  DeleteFileA(setup.c_str());
  ExpectInstalled(target, files, peak);
  RemoveTree(dir);
  bad::RemoveProduct(kName);
}

// An unpacked payload past 2^32 bytes in five entries of zeros and marks;
// vlpack extracts it as well. The last entry, in which the sum passes
// 2^32, is LZHUF; the others are Zstandard, whose runs of zeros cost
// little to decode.
TEST(Large, PayloadPastFourGigabytes) {
  BaselinePeak();
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string product = ProductFolder(dir, target);
  std::vector<PackedFile> files = {{"a.bin", 1100 * kMiB, {}},
                                   {"b.bin", 900 * kMiB, {}},
                                   {"c.bin", 1000 * kMiB, {}},
                                   {"d.bin", 1090 * kMiB, {}},
                                   {"e.bin", 100 * kMiB + 1, {}}};
  uint64_t seed = 21, total = 0;
  for (PackedFile& file : files) {
    const std::string path = product + "\\files\\" + file.name;
    WriteMarkedZeros(path, file.size, seed++);
    file.digest = FileDigest(path);
    ASSERT_EQ(file.digest.size, file.size) << file.name;
    total += file.size;
  }
  ASSERT_GT(total, uint64_t(1) << 32);
  const std::string setup = Build(product, [](const std::string& name) {
    return name == "e.bin" ? kMethodLzhuf : kMethodZstd;
  });

  std::ostringstream checked;
  Diagnostics problems;
  EXPECT_EQ(CheckSetup(setup, checked, ShowProgress::kNo, &problems), 0);
  EXPECT_NE(checked.str().find(": ok: 5 payload files, "), std::string::npos) << checked.str();
  const std::string extracted = dir + "\\extracted";
  EXPECT_EQ(ExtractSetup(setup, extracted, Replace::kNo, ShowProgress::kNo, &problems), 0);
  for (const Diagnostic& item : problems.Items()) ADD_FAILURE() << FormatDiagnostic(item);
  for (const PackedFile& file : files) {
    const std::string path = extracted + "\\" + file.name;
    EXPECT_EQ(FileDigest(path), file.digest) << "vlpack extract: " << file.name;
    DeleteFileA(path.c_str());
  }

  const uint64_t peak = InstallMeasuringPeak(setup, target);
  RemoveTree(product);
  ExpectInstalled(target, files, peak);
  RemoveTree(dir);
  bad::RemoveProduct(kName);
}
