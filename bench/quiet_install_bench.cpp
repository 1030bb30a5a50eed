// quiet_install_bench SETUP...: silent installs (/S) by setups that vlpack
// built, under Wine, one after another. Each setup is copied to a folder of
// its own on C: and installed into C:\bench\target, emptied before each run.
// Measured is the whole process, start to exit. One line a setup, in the
// order given:
//   install_seconds=T bytes=B peak_kb=P
// where B is the bytes of the files installed, the licence and the script
// left out, for bench/run to hold against the product, and P setup's peak
// working set, read every few milliseconds until it exits (0 when it
// could not be read). bench/run runs it
// once a round, in turns with its native yardsticks.
//
// --floor FOLDER, among the setups: Wine's floor for a product's files.
// Reads every file below FOLDER into memory, then, timed, makes the same
// tree in C:\bench\floor as simply as a program can: each folder made,
// each file created, written whole, stamped and closed, and nothing else
// (no decoding, no log, no window). Prints
//   floor_seconds=T files=N bytes=B
// No installer adds less than T for these files under this Wine.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

namespace {

const char kBenchDir[] = "C:\\bench";
const char kTarget[] = "C:\\bench\\target";

// One silent install: setup's exit code, in seconds the time from its
// start to its exit, and its peak working set in KB.
long TimedQuietInstall(const std::string& exe, double* seconds, unsigned long long* peakKb) {
  fixture::RemoveTree(kTarget);
  const double start = bench::Now();
  winui::Process run = winui::Start(exe, std::string("/S /D=") + kTarget,
                                    exe.substr(0, exe.find_last_of('\\')));
  // The peak only grows: the last reading before the exit is the run's.
  *peakKb = 0;
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  while (run.handle && WaitForSingleObject(run.handle, 5) == WAIT_TIMEOUT) {
    if (K32GetProcessMemoryInfo(run.handle, &counters, sizeof counters)) {
      *peakKb = counters.PeakWorkingSetSize / 1024;
    }
  }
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

struct FloorFile {
  std::string name;  // below the folder, with backslashes
  std::string bytes;
  bool folder;
};

// Every file and folder below dir, parents before their contents.
void ReadTree(const std::string& dir, const std::string& below, std::vector<FloorFile>* out) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "\\" + below + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back({below + name, "", true});
      ReadTree(dir, below + name + "\\", out);
    } else {
      out->push_back({below + name, fixture::ReadBytes(dir + "\\" + below + name), false});
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

int Floor(const std::string& from) {
  std::vector<FloorFile> tree;
  ReadTree(from, "", &tree);
  const std::string to = std::string(kBenchDir) + "\\floor";
  fixture::RemoveTree(to);
  FILETIME stamp = {0x5E6F7000, 0x01D9A000};
  unsigned long long bytes = 0, files = 0;
  const double start = bench::Now();
  CreateDirectoryA(to.c_str(), nullptr);
  for (const FloorFile& item : tree) {
    const std::string path = to + "\\" + item.name;
    if (item.folder) {
      CreateDirectoryA(path.c_str(), nullptr);
      continue;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    DWORD done = 0;
    if (file == INVALID_HANDLE_VALUE ||
        (!item.bytes.empty() &&
         !WriteFile(file, item.bytes.data(), DWORD(item.bytes.size()), &done, nullptr)) ||
        !SetFileTime(file, nullptr, nullptr, &stamp)) {
      std::fprintf(stderr, "quiet_install_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    CloseHandle(file);
    bytes += item.bytes.size();
    ++files;
  }
  const double seconds = bench::Now() - start;
  std::printf("floor_seconds=%.3f files=%llu bytes=%llu\n", seconds, files, bytes);
  fixture::RemoveTree(to);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quiet_install_bench [SETUP | --floor FOLDER]...\n");
    return 2;
  }
  CreateDirectoryA(kBenchDir, nullptr);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  // Setup decodes on as many threads as these, at most four.
  std::printf("processors=%lu\n", system.dwNumberOfProcessors);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--floor" && i + 1 < argc) {
      if (Floor(argv[++i]) != 0) return 1;
      continue;
    }
    const std::string folder = std::string(kBenchDir) + "\\setup" + std::to_string(i);
    const std::string exe = folder + "\\Setup.exe";
    CreateDirectoryA(folder.c_str(), nullptr);
    if (!CopyFileA(argv[i], exe.c_str(), FALSE)) {
      std::fprintf(stderr, "quiet_install_bench: cannot copy %s\n", argv[i]);
      return 2;
    }
    double seconds;
    unsigned long long peakKb;
    const long code = TimedQuietInstall(exe, &seconds, &peakKb);
    if (code != 0) {
      std::fprintf(stderr, "quiet_install_bench: %s ended with %ld\n", argv[i], code);
      return 1;
    }
    std::printf("install_seconds=%.3f bytes=%llu peak_kb=%llu\n", seconds, InstalledBytes(), peakKb);
  }
  return 0;
}
