// quiet_install_bench ROUNDS SETUP...: silent installs (/S) by setups that
// vlpack built, under Wine. Each setup is copied to a folder of its own on
// C: and installed into C:\bench\target, emptied before each run; the
// setups take turns, ROUNDS times, so that a busy moment of the machine
// touches all alike. Measured is the whole process, start to exit, best of
// the rounds. One line a setup, in the order given:
//   install seconds: T bytes: B
// where B is the bytes of the files installed, the licence and the script
// left out, for bench/run to hold against the product.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

namespace {

const char kBenchDir[] = "C:\\bench";
const char kTarget[] = "C:\\bench\\target";

// One silent install: setup's exit code, and in seconds the time from its
// start to its exit.
long TimedQuietInstall(const std::string& exe, double* seconds) {
  fixture::RemoveTree(kTarget);
  const double start = bench::Now();
  winui::Process run = winui::Start(exe, std::string("/S /D=") + kTarget,
                                    exe.substr(0, exe.find_last_of('\\')));
  const long code = winui::WaitForExit(run);
  *seconds = bench::Now() - start;
  return code;
}

// The product's bytes as installed: the licence and the script are setup's own.
unsigned long long InstalledBytes() {
  unsigned long long bytes = 0;
  for (const std::string& name : fixture::Listing(kTarget)) {
    if (_stricmp(name.c_str(), "License.txt") == 0 || _stricmp(name.c_str(), "Uninstal.inf") == 0) {
      continue;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA((std::string(kTarget) + "\\" + name).c_str(), GetFileExInfoStandard, &data)) {
      bytes += (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc >= 3 ? std::atoi(argv[1]) : 0;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: quiet_install_bench ROUNDS SETUP...\n");
    return 2;
  }
  CreateDirectoryA(kBenchDir, nullptr);
  std::vector<std::string> exes;
  for (int i = 2; i < argc; ++i) {
    const std::string folder = std::string(kBenchDir) + "\\setup" + std::to_string(i - 1);
    CreateDirectoryA(folder.c_str(), nullptr);
    exes.push_back(folder + "\\Setup.exe");
    if (!CopyFileA(argv[i], exes.back().c_str(), FALSE)) {
      std::fprintf(stderr, "quiet_install_bench: cannot copy %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<double> best(exes.size(), 1e30);
  std::vector<unsigned long long> bytes(exes.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < exes.size(); ++i) {
      double seconds;
      const long code = TimedQuietInstall(exes[i], &seconds);
      if (code != 0) {
        std::fprintf(stderr, "quiet_install_bench: %s ended with %ld\n", argv[i + 2], code);
        return 1;
      }
      best[i] = std::min(best[i], seconds);
      bytes[i] = InstalledBytes();
    }
  }
  for (size_t i = 0; i < exes.size(); ++i) {
    std::printf("install seconds: %.3f bytes: %llu\n", best[i], bytes[i]);
  }
  return 0;
}
