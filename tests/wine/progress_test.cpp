// The progress window while the product's files are written, and the
// backdrop answering all through a long extraction, as Windows judges a
// program hung: a message sent to it must come back.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <thread>

#include "src/shell/libraries.h"
#include "src/shell/progress.h"
#include "src/shell/state.h"
#include "src/wizard/ids.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"
#include "tools/vlpack/pack/archive_writer.h"

using namespace fixture;

namespace {

std::string Script(const std::string& name, const std::string& defDir, int fileNum,
                   const std::string& extra = "") {
  return "[Install]\r\nDefDir=" + defDir + "\r\nAppName=" + name +
         "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\nFileNum=" +
         std::to_string(fileNum) + "\r\n" + extra;
}

// The shown progress window of the process, by its title.
HWND ProgressWindow(const winui::Process& process, const std::string& title) {
  for (HWND window : winui::TopWindows(process.id)) {
    if (winui::ClassName(window) == "#32770" && winui::WindowText(window) == title) return window;
  }
  return nullptr;
}

struct Bar {
  LRESULT position, high;
};

Bar ReadBar(HWND progress) {
  HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
  return {SendMessageA(bar, PBM_GETPOS, 0, 0), SendMessageA(bar, PBM_GETRANGE, FALSE, 0)};
}

}  // namespace

// Two files that exist already and whose copy mode asks hold setup at two
// known points: the window names the file written last, and its bar has
// moved on by the files between.
TEST(Progress, NamesTheFileAndMovesTheBarThenGoesBeforeTheCompletion) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\c.txt", "old c");
  WriteBytes(target + "\\e.txt", "old e");
  const std::string chunk(20000, 'x');
  const std::string exe = WriteSetup(
      dir + "\\Setup.exe",
      SetupImage({{"Uninstal.inf", Script("Demo", target, 5, "[Copymode]\r\nfilec=2\r\nfilee=2\r\n")},
                  {"License.txt", kLicense},
                  {"a.bin", chunk},
                  {"b.bin", chunk},
                  {"c.txt", chunk},
                  {"d.bin", chunk},
                  {"e.txt", chunk}}));

  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, "Demo Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run, target));

  Bar seen[2];
  const char* const asked[2] = {"\\c.txt", "\\e.txt"};
  const char* const written[2] = {"\\b.bin", "\\d.bin"};
  HWND progress = nullptr;
  for (int i = 0; i < 2; ++i) {
    HWND box = winui::WaitForDialog(run.process, target + asked[i]);
    ASSERT_NE(box, nullptr) << winui::DescribeProcess(run.process);
    progress = ProgressWindow(run.process, "Installing Demo");
    ASSERT_NE(progress, nullptr) << winui::DescribeProcess(run.process);
    EXPECT_EQ(winui::ControlText(progress, IDC_PROGRESS_FILE), target + written[i]);
    seen[i] = ReadBar(progress);
    winui::PressButton(box, i == 0 ? IDYES : IDNO);
  }
  // 100,000 bytes in all, halved twice into the bar's range. At c, a is
  // counted and b perhaps in part; at e, a to c at least.
  EXPECT_EQ(seen[0].high, 25000);
  EXPECT_GE(seen[0].position, 5000);
  EXPECT_LE(seen[0].position, 10000);
  EXPECT_GE(seen[1].position, 15000);
  EXPECT_LE(seen[1].position, 20000);

  HWND done = winui::WaitForDialog(run.process, "Setup Complete");
  ASSERT_NE(done, nullptr);
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_EQ(ProgressWindow(run.process, "Installing Demo"), nullptr);
  winui::PressButton(done, IDOK);
  flow::CloseBackdrop(flow::Backdrop(run));
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(ReadBytes(target + "\\c.txt"), chunk);
  EXPECT_EQ(ReadBytes(target + "\\e.txt"), "old e");
}

// The name handed to the window may live in a job record that is reused,
// or freed with its block, before the window's next turn: a name in pages
// given back to the system at once, a second name in a buffer written over
// before that turn. The window shows each as it was handed.
TEST(Progress, ShowsTheNameAsHandedWhateverBecomesOfItsBuffer) {
  ASSERT_TRUE(LoadCommonControls());
  setupState.instance = GetModuleHandleA(nullptr);
  lstrcpyA(setupState.appName, "Demo");
  ShowProgress(nullptr);
  HWND progress = FindWindowA("#32770", "Installing Demo");
  ASSERT_NE(progress, nullptr);
  ProgressRange(100);
  // Each name below is handed just after a turn, so that it waits for the
  // next: the one the test takes.
  ProgressTick(kTickNow);

  const char kFreed[] = "C:\\Program Files\\Demo\\freed.txt";
  const char kReused[] = "C:\\Program Files\\Demo\\reused.txt";
  char* pages = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  lstrcpyA(pages, kFreed);
  ProgressFile(pages);
  ASSERT_TRUE(VirtualFree(pages, 0, MEM_RELEASE));
  ProgressTick(kTickNow);
  EXPECT_EQ(winui::ControlText(progress, IDC_PROGRESS_FILE), kFreed);

  char record[MAX_PATH];
  lstrcpyA(record, kReused);
  ProgressTick(kTickNow);
  ProgressFile(record);
  memset(record, 'x', sizeof record - 1);
  record[sizeof record - 1] = 0;
  ProgressTick(kTickNow);
  EXPECT_EQ(winui::ControlText(progress, IDC_PROGRESS_FILE), kReused);
  HideProgress();
  EXPECT_FALSE(IsWindow(progress));
}

namespace {

// Windows takes a window for hung, and shows it "(Not Responding)", once
// it has left a sent message unanswered this long. A wait of one second
// was stricter than that: on a machine busy with many test runs side by
// side, two runs in three met one probe, sent soon after Finish, that took
// just over a second; none of 26 runs met one when only the processors
// were busy.
const UINT kHungAfter = 5000;

// Sends the backdrop an empty message ten times a second, as the system
// asks a window whether it still answers, until told to stop.
struct Prober {
  HWND window;
  std::atomic<bool> stop{false};
  std::atomic<int> probes{0}, unanswered{0};
  // When each unanswered probe was sent and how it ended, for the failure
  // message (read once the probing thread has ended).
  std::string misses;

  void Run() {
    const DWORD start = GetTickCount();
    while (!stop) {
      DWORD_PTR ignored;
      const DWORD sent = GetTickCount();
      if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kHungAfter, &ignored)) {
        ++unanswered;
        misses += " at " + std::to_string(sent - start) + " ms (error " +
                  std::to_string(GetLastError()) + ", after " +
                  std::to_string(GetTickCount() - sent) + " ms)";
      }
      ++probes;
      Sleep(100);
    }
  }
};

// Letters and blanks drawn by a fixed pseudo-random sequence: little for
// the packer to find, so that decoding takes seconds, as a product's files
// would, while the setup stays smaller than the payload.
std::string Generated(size_t size) {
  std::string text(size, ' ');
  uint32_t x = 12345;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    if ((x >> 8) % 7) c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return text;
}

}  // namespace

// 300 MB in six files, after a first small file that exists already and
// whose copy mode asks: that question holds setup with its progress window
// shown. Every probe is answered, a start command sent meanwhile installs
// nothing twice, and a close is ignored as before.
TEST(Progress, BackdropAnswersThroughALargeInstall) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\first.txt", "old");
  const size_t kFileSize = 50u << 20;
  const int kFiles = 6;
  std::string image = SetupImage({{"Uninstal.inf", Script("Large", target, 1 + kFiles,
                                                           "[Copymode]\r\nfilea=2\r\n")},
                                  {"License.txt", kLicense},
                                  {"first.txt", "new"}});
  {
    const std::string content = Generated(kFileSize);
    const std::vector<uint8_t> stream = LzhufEncode(
        reinterpret_cast<const uint8_t*>(content.data()), content.size(), LzhufEncodeMode::Default);
    for (int i = 0; i < kFiles; ++i) {
      EntryHeader header;
      header.name = "part" + std::to_string(i) + ".bin";
      const std::vector<uint8_t> entry = MakeEntry(header, kFileSize, stream);
      ASSERT_FALSE(entry.empty());
      image.append(entry.begin(), entry.end());
    }
  }
  const std::string exe = WriteSetup(dir + "\\Setup.exe", Sealed(image));
  image.clear();
  image.shrink_to_fit();

  // Without it Wine stalls whenever a window is hidden: unanswered probes
  // that are Wine's, not setup's.
  ASSERT_TRUE(flow::DrawOwnFrames());

  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, "Large Setup", true);
  HWND wizard = flow::WalkToInstallPage(run, target);
  ASSERT_NE(wizard, nullptr);
  HWND backdrop = flow::Backdrop(run);
  Prober prober{backdrop};
  std::thread probing([&] { prober.Run(); });
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kFinish));

  HWND box = winui::WaitForDialog(run.process, target + "\\first.txt");
  EXPECT_NE(box, nullptr) << winui::DescribeProcess(run.process);
  EXPECT_NE(ProgressWindow(run.process, "Installing Large"), nullptr)
      << winui::DescribeProcess(run.process);
  PostMessageA(backdrop, WM_COMMAND, 100, 0);
  flow::CloseBackdrop(backdrop);
  if (box) winui::PressButton(box, IDYES);

  // The completion, or the question of a second install before it.
  HWND next = winui::WaitForWindow(run.process, [](HWND w) {
    const std::string title = winui::WindowText(w);
    return winui::ClassName(w) == "#32770" && (title == "Setup Complete" || title == "Large Setup");
  });
  prober.stop = true;
  probing.join();
  ASSERT_NE(next, nullptr) << winui::DescribeProcess(run.process);
  EXPECT_EQ(winui::WindowText(next), "Setup Complete");
  EXPECT_GT(prober.probes, 0);
  EXPECT_EQ(prober.unanswered, 0) << "of " << prober.probes << " probes; unanswered:"
                                  << prober.misses;
  winui::PressButton(next, IDOK);

  // Once done, another start command leaves the cleanup armed: a close
  // ends setup at once.
  PostMessageA(backdrop, WM_COMMAND, 100, 0);
  flow::CloseBackdrop(backdrop);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(ReadBytes(target + "\\first.txt"), "new");
  for (int i = 0; i < kFiles; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::string file = target + "\\part" + std::to_string(i) + ".bin";
    ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) << file;
    EXPECT_EQ(data.nFileSizeLow, kFileSize) << file;
  }
  EXPECT_TRUE(Exists(target + "\\Uninstal.inf"));
  RemoveTree(target);
}
