// quiet_install_bench SETUP...: silent installs (/S) by setups that vlpack
// built, under Wine, one after another. Each setup is copied to a folder of
// its own on C: and installed into C:\bench\target, emptied before each run.
// Measured is the whole process, start to exit. One line a setup, in the
// order given:
//   install seconds: T bytes: B
// where B is the bytes of the files installed, the licence and the script
// left out, for bench/run to hold against the product. bench/run runs it
// once a round, in turns with its native yardsticks.
#include <windows.h>

#include <cstdio>
#include <string>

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
  if (argc < 2) {
    std::fprintf(stderr, "usage: quiet_install_bench SETUP...\n");
    return 2;
  }
  CreateDirectoryA(kBenchDir, nullptr);
  for (int i = 1; i < argc; ++i) {
    const std::string folder = std::string(kBenchDir) + "\\setup" + std::to_string(i);
    const std::string exe = folder + "\\Setup.exe";
    CreateDirectoryA(folder.c_str(), nullptr);
    if (!CopyFileA(argv[i], exe.c_str(), FALSE)) {
      std::fprintf(stderr, "quiet_install_bench: cannot copy %s\n", argv[i]);
      return 2;
    }
    double seconds;
    const long code = TimedQuietInstall(exe, &seconds);
    if (code != 0) {
      std::fprintf(stderr, "quiet_install_bench: %s ended with %ld\n", argv[i], code);
      return 1;
    }
    std::printf("install seconds: %.3f bytes: %llu\n", seconds, InstalledBytes());
  }
  return 0;
}
