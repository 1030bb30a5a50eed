// per_file_bench --write COUNT FOLDER: only writes the files' bytes into
// FOLDER (file0.txt ...), for a native yardstick over the same data.
//
// per_file_bench [ROUNDS] [COUNT...]: a whole install and a whole
// uninstall by the stub, under Wine, of products of COUNT small files
// (default 1, 150, 1500 and 15000; 1 to 8 KB each, in folders three deep).
// Measured are the time from the Finish button to the completion message
// and the time from Yes on the uninstaller's question to its final
// message, best of ROUNDS (1 unless told), one line a product:
//   files=N install_seconds=T uninstall_seconds=T
// bench/run takes what the files
// add to the one-file product's times, per file, and sets the largest
// product's figure against the smallest's.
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
const char kTarget[] = "C:\\bench\\files";
const char kName[] = "PerFile";

// File i: 1 to 8 KB of text that compresses as source files do, in
// d<a>\e<b>\f<c>, twenty files to a folder.
std::string FileName(int i) {
  return "d" + std::to_string(i / 2000) + "\\e" + std::to_string(i / 200 % 10) + "\\f" +
         std::to_string(i / 20 % 10) + "\\file" + std::to_string(i) + ".txt";
}

std::string FileText(int i) {
  const size_t size = 1024 + (size_t(i) * 2654435761u) % (7 * 1024);
  std::string text;
  for (unsigned line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + " of file " + std::to_string(i) + ": value = " +
            std::to_string((line * 40503u + i) % 9973) + ";\r\n";
  }
  text.resize(size);
  return text;
}

std::string Payload(int count) {
  std::string archive;
  for (int i = 0; i < count; ++i) {
    EntryHeader header;
    header.name = FileName(i);
    const std::string text = FileText(i);
    std::vector<uint8_t> entry =
        EncodeEntry(header, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    archive.append(entry.begin(), entry.end());
  }
  return archive;
}

std::string WriteBenchSetup(int count) {
  const std::string folder = std::string(kBenchDir) + "\\setup" + std::to_string(count);
  const std::string script = "[Install]\r\nDefDir=" + std::string(kTarget) + "\r\nAppName=" + kName +
                             "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\n"
                             "VerNum=1.0\r\nFileNum=" + std::to_string(count) +
                             "\r\n\r\n[Links]\r\nlinka=d0\\e0\\f0\\file0.txt\r\nlinkfilea=First.LNK\r\n";
  CreateDirectoryA(folder.c_str(), nullptr);
  return fixture::WriteSetup(folder + "\\Setup.exe",
                             fixture::SetupImage({{"Uninstal.inf", script},
                                                  {"License.txt", fixture::kLicense}}) +
                                 Payload(count));
}

// One install, from the Finish button to the completion message, and then
// its uninstall, from Yes to the final message: seconds, negative when
// either did not get there.
bool TimedRound(const std::string& exe, double* install, double* uninstall) {
  fixture::RemoveTree(kTarget);
  flow::Run run = flow::StartSetup(exe);
  *install = *uninstall = -1;
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  if (HWND wizard = flow::WalkToInstallPage(run, kTarget)) {
    const double start = bench::Now();
    HWND done = nullptr;
    if (flow::Press(wizard, winui::WizardButton::kFinish) &&
        (done = bench::Box(run.process, "Setup Complete", start + 3600))) {
      *install = bench::Now() - start;
      winui::PressButton(done, IDOK);
    }
  }
  // The script moves into the install directory ten seconds later.
  winui::WaitForExit(run.process);
  if (*install < 0) return false;
  winui::Process remove = flow::StartUninstaller(std::string(kTarget) + "\\uninstal.inf");
  HWND question = bench::Box(remove, "Uninstall", bench::Now() + 600);
  if (question) {
    const double start = bench::Now();
    winui::PressButton(question, IDYES);
    if (HWND last = bench::Box(remove, "Uninstall", start + 3600)) {
      // The question itself may still be on its way out.
      while (last == question && IsWindow(question)) last = bench::Box(remove, "Uninstall", start + 3600);
      if (last) {
        *uninstall = bench::Now() - start;
        winui::PressButton(last, IDOK);
      }
    }
  }
  winui::WaitForExit(remove);
  return *uninstall >= 0 && GetFileAttributesA(kTarget) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write") {
    const std::string folder = argv[3];
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int i = 0, count = std::atoi(argv[2]); i < count; ++i) {
      fixture::WriteBytes(folder + "\\file" + std::to_string(i) + ".txt", FileText(i));
    }
    return 0;
  }
  const int rounds = argc >= 2 ? std::atoi(argv[1]) : 1;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 150, 1500, 15000};
  if (rounds < 1) {
    std::fprintf(stderr, "usage: per_file_bench [ROUNDS] [COUNT...]\n");
    return 2;
  }
  // What is measured is the stub, not Wine waiting for a window manager.
  flow::DrawOwnFrames();
  CreateDirectoryA(kBenchDir, nullptr);
  for (int count : counts) {
    const std::string exe = WriteBenchSetup(count);
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < rounds; ++round) {
      double seconds[2];
      if (!TimedRound(exe, &seconds[0], &seconds[1])) {
        std::fprintf(stderr, "per_file_bench: %d files: the install or uninstall did not complete\n",
                     count);
        return 1;
      }
      best[0] = std::min(best[0], seconds[0]);
      best[1] = std::min(best[1], seconds[1]);
    }
    std::printf("files=%d install_seconds=%.3f uninstall_seconds=%.3f\n", count, best[0], best[1]);
    std::fflush(stdout);
  }
  return 0;
}
