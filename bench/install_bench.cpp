// install_bench PACKED [ROUNDS]: the time a large payload file adds to a
// whole install by the stub, under Wine. PACKED is a standalone LZHUF file
// (what `vlpack encode` writes), or a folder of them: one setup carries
// those very streams as its payload files (named after them, .bin for
// .lzh), another a 1 KB file, and both are installed through the
// same screens, in turns, ROUNDS times (1 unless told). Measured is the time
// from the Finish button to the completion message, best of the rounds for
// each, printed as small_install_seconds=T and large_install_seconds=T;
// bench/run takes the difference, what the payload adds, and sets it
// against the native decoder on the same stream.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"
#include "tools/vlpack/pack/archive_writer.h"

namespace {

const char kBenchDir[] = "C:\\bench";
const char kTarget[] = "C:\\bench\\target";
const char kName[] = "Bench";

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A setup program in its own folder: script, licence, then the payload entry.
std::string WriteBenchSetup(const std::string& folder, const std::vector<uint8_t>& payload,
                            size_t files) {
  const std::string script = "[Install]\r\nDefDir=" + std::string(kTarget) + "\r\nAppName=" + kName +
                             "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\n"
                             "VerNum=1.0\r\nFileNum=" + std::to_string(files) + "\r\n";
  CreateDirectoryA(folder.c_str(), nullptr);
  return fixture::WriteSetup(folder + "\\Setup.exe",
                             fixture::SetupImage({{"Uninstal.inf", script},
                                                  {"License.txt", fixture::kLicense}}) +
                                 AsText(payload));
}

// One install from the Finish button to the completion message, in seconds;
// negative when it did not get there.
double TimedInstall(const std::string& exe) {
  fixture::RemoveTree(kTarget);
  flow::Run run = flow::StartSetup(exe);
  double seconds = -1;
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  if (HWND wizard = flow::WalkToInstallPage(run, kTarget)) {
    const double start = bench::Now();
    if (flow::Press(wizard, winui::WizardButton::kFinish) && bench::Box(run.process, "Setup Complete", start + 600)) {
      seconds = bench::Now() - start;
    }
  }
  // What follows the message (the script's move ten seconds later) is not
  // measured: the run ends here.
  if (run.process.handle) TerminateProcess(run.process.handle, 0);
  winui::WaitForExit(run.process);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 1;
  if (argc < 2 || argc > 3 || rounds < 1) {
    std::fprintf(stderr, "usage: install_bench PACKED [ROUNDS]\n");
    return 2;
  }
  std::vector<std::string> names;
  const std::string from = argv[1];
  const DWORD attributes = GetFileAttributesA(from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    for (const std::string& name : fixture::Listing(from)) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lzh") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
  } else {
    names.push_back("payload.lzh");
  }
  std::vector<uint8_t> large;
  std::vector<std::pair<std::string, uint32_t>> expected;
  for (const std::string& name : names) {
    const std::string path = names.size() == 1 && name == "payload.lzh" ? from : from + "\\" + name;
    const std::string packed = fixture::ReadBytes(path);
    if (packed.size() < 4) {
      std::fprintf(stderr, "install_bench: %s: not an LZHUF file\n", path.c_str());
      return 2;
    }
    const uint32_t unpacked = uint8_t(packed[0]) | uint8_t(packed[1]) << 8 |
                              uint8_t(packed[2]) << 16 | uint32_t(uint8_t(packed[3])) << 24;
    EntryHeader header;
    header.name = name.substr(0, name.size() - 4) + ".bin";
    const std::vector<uint8_t> entry =
        MakeEntry(header, unpacked, std::vector<uint8_t>(packed.begin() + 4, packed.end()));
    large.insert(large.end(), entry.begin(), entry.end());
    expected.emplace_back(header.name, unpacked);
  }
  EntryHeader header;
  header.name = "small.bin";
  const std::string kilobyte(1000, 'k');
  const std::vector<uint8_t> small =
      EncodeEntry(header, reinterpret_cast<const uint8_t*>(kilobyte.data()), kilobyte.size());

  // What is measured is the stub, not Wine waiting for a window manager.
  flow::DrawOwnFrames();
  CreateDirectoryA(kBenchDir, nullptr);
  const std::string exes[2] = {WriteBenchSetup(std::string(kBenchDir) + "\\small", small, 1),
                               WriteBenchSetup(std::string(kBenchDir) + "\\large", large, names.size())};
  double best[2] = {1e30, 1e30};
  // Taken in turns, so that a busy moment of the machine touches both alike.
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 2; ++i) {
      const double seconds = TimedInstall(exes[i]);
      if (seconds < 0) {
        std::fprintf(stderr, "install_bench: the install did not complete\n");
        return 1;
      }
      best[i] = std::min(best[i], seconds);
    }
  }
  for (const auto& [name, unpacked] : expected) {
    const std::string installed = fixture::ReadBytes(std::string(kTarget) + "\\" + name);
    if (installed.size() != unpacked) {
      std::fprintf(stderr, "install_bench: %s has %zu bytes, not %u\n", name.c_str(),
                   installed.size(), unpacked);
      return 1;
    }
  }
  // From the Finish button to the completion message.
  std::printf("small_install_seconds=%.3f\n", best[0]);
  std::printf("large_install_seconds=%.3f\n", best[1]);
  return 0;
}
