// start_stress IMAGE COUNT THREADS bare|install: writes IMAGE under a new
// name and starts it, COUNT rounds in all, from THREADS threads at once,
// the way the tests under Wine write a setup and start it at once.
// - bare: IMAGE is taken as a bare stub. Started with a switch it does not
//   know, under /S, it ends at once with 1639 and writes nothing: one
//   start a round.
// - install: IMAGE is a packed setup. Each round installs it silently into
//   a folder of its own and starts the uninstaller that setup has just
//   written, once the shell's helpers that the shortcuts start are done,
//   which removes it (both end with 0): two starts a round, and the
//   helpers'.
// First it fails at once where the harness left the kernel's address-space
// randomisation on for the programs it starts: the layout under which a
// start fails now and then (docs/testing.md).
// Every start that fails, or ends with another code, is printed with its
// round, the time and why; the last line counts them, and the exit code is
// 0 only where every start ended as it should.
#include <windows.h>
// After windows.h, which it needs.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/uidrive/winui.h"

namespace {

const DWORD kExpected = 1639;  // ERROR_INVALID_COMMAND_LINE

std::vector<char> image;
std::string folder;
LONG next = 0;
LONG count = 0;
LONG failed = 0;
bool install = false;

bool WriteImage(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
            written == image.size();
  return CloseHandle(file) && ok;
}

// Starts commandLine and waits for it: empty where it ended with expected,
// else why not.
std::string Run(const std::string& exe, std::string commandLine, DWORD expected) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info)) {
    return exe + ": not started: CreateProcess error " + std::to_string(GetLastError());
  }
  CloseHandle(info.hThread);
  std::string why;
  DWORD code = 0;
  if (WaitForSingleObject(info.hProcess, 300000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    why = exe + ": still running after 5 minutes";
  } else if (GetExitCodeProcess(info.hProcess, &code), code != expected) {
    why = exe + ": ended with exit code " + std::to_string(code);
  }
  CloseHandle(info.hProcess);
  return why;
}

DWORD WINAPI Worker(void*) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  for (;;) {
    LONG n = InterlockedIncrement(&next);
    if (n > count) return 0;
    std::string round = folder + "\\" + std::to_string(n);
    CreateDirectoryA(round.c_str(), nullptr);
    std::string path = round + "\\Setup.exe";
    std::string why;
    if (!WriteImage(path)) {
      why = "not written: error " + std::to_string(GetLastError());
    } else if (!install) {
      why = Run(path, "\"" + path + "\" /S /no-such-switch", kExpected);
    } else {
      std::string target = round + "\\target";
      why = Run(path, "\"" + path + "\" /S /D=" + target, 0);
      std::string uninstaller = std::string(windows) + "\\Vluninst.exe";
      // Wine's shell starts a helper for each shortcut, which reads the
      // shortcut file for a while: an uninstaller started meanwhile rightly
      // ends with 16 for a file it could not remove. Started once they are
      // done, it must remove everything.
      for (int i = 0; why.empty() && i < 1200 && winui::ProcessRunning("winemenubuilder.exe"); ++i) Sleep(50);
      if (why.empty()) {
        why = Run(uninstaller, "\"" + uninstaller + "\" /S " + target + "\\uninstal.inf", 0);
      }
    }
    if (!why.empty()) {
      InterlockedIncrement(&failed);
      // The time lets a failure be found in a trace of the whole machine.
      std::printf("start_stress: round %ld, %.3f s after boot: %s\n", n, GetTickCount64() / 1000.0,
                  why.c_str());
      std::fflush(stdout);
    }
    DeleteFileA(path.c_str());
    RemoveDirectoryA(round.c_str());
  }
}

// Whether a program this process starts runs with the kernel's address
// randomisation off (ADDR_NO_RANDOMIZE in its personality), as the harness
// means every Wine process to. A Unix program is started as Wine starts
// every child, by a fork of this process, so it inherits the personality
// that the setups started here get; it writes it into a file. (Wine's
// server opens files, so Z:\\proc\\self would name the server.)
bool LayoutIsFixed() {
  const unsigned long kAddrNoRandomize = 0x0040000;
  std::string out = folder + "\\personality.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = file;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  char commandLine[] = "cat /proc/self/personality";
  bool started = file != INVALID_HANDLE_VALUE &&
                 CreateProcessA("Z:\\bin\\cat", commandLine, nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // A Unix program gets no process handle: wait for what it writes.
  std::string personality;
  for (int i = 0; started && i < 200 && personality.find('\n') == std::string::npos; ++i) {
    Sleep(50);
    personality.clear();
    FILE* in = std::fopen(out.c_str(), "rb");
    for (int c; in && (c = std::fgetc(in)) != EOF;) personality += static_cast<char>(c);
    if (in) std::fclose(in);
  }
  DeleteFileA(out.c_str());
  if (personality.find('\n') == std::string::npos) {
    std::printf("start_stress: could not read a child's personality\n");
    return false;
  }
  personality.erase(personality.find('\n'));
  bool fixed = (std::strtoul(personality.c_str(), nullptr, 16) & kAddrNoRandomize) != 0;
  std::printf("start_stress: a child's personality is %s: address randomisation %s\n",
              personality.c_str(), fixed ? "off" : "ON, so a start may fail now and then");
  return fixed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[4]) != "bare" && std::string(argv[4]) != "install")) {
    std::fprintf(stderr, "usage: start_stress IMAGE COUNT THREADS bare|install\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "start_stress: cannot read %s\n", argv[1]);
    return 2;
  }
  for (int c; (c = std::fgetc(in)) != EOF;) image.push_back(static_cast<char>(c));
  std::fclose(in);
  count = std::atol(argv[2]);
  int threads = std::atoi(argv[3]);
  install = std::string(argv[4]) == "install";
  if (count <= 0 || threads <= 0 || threads > 64) {
    std::fprintf(stderr, "start_stress: COUNT and THREADS (1 to 64) must be positive\n");
    return 2;
  }
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  folder = std::string(temp) + "start_stress." + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  if (!LayoutIsFixed()) return 3;

  std::vector<HANDLE> running;
  for (int i = 0; i < threads; ++i) running.push_back(CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, INFINITE);
  RemoveDirectoryA(folder.c_str());
  std::printf("start_stress: %ld rounds of %ld start%s, %ld failed\n", count, install ? 2L : 1L,
              install ? "s" : "", failed);
  return failed ? 1 : 0;
}
