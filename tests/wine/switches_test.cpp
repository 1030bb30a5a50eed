// Setup started by a deployment tool instead of a person: /S installs with
// no window at all, /P shows the backdrop and the progress window and asks
// nothing, /D= names the directory, /LOG= keeps a line for each step, and
// the exit code says what happened. Drives mapped by scripts/wine-test:
// F: a 4 MB tmpfs (a disk too small), R: a read-only medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kName[] = "Quiet";
const char kEntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quiet";
const char kSwitchList[] =
    "Switches (/D= last):\n/S\tsilent\n/P\tprogress only\n/D=DIR\tinstall directory\n"
    "/LOG=FILE\tlog of each step\n/?\tthis list\n\nExit codes of /S and /P:\n0\tinstalled\n"
    "29\ta file not written\n112\tdisk full\n206\tpath too long\n267\tdirectory refused\n"
    "1392\tsetup damaged\n1502\tlog full\n1639\tbad switch";

std::vector<Entry> Payload(bool big = false) {
  std::vector<Entry> files = {{"Quiet.exe", std::string(5000, 'q') + "end"},
                              {"docs\\Readme.txt", "read me"}};
  // More unpacked bytes than the 4 MB drive holds, in a small setup.
  if (big) files.push_back({"big.bin", std::string(5 << 20, '\0')});
  return files;
}

// Setup.exe in dir, sealed as vlpack leaves it, with DefDir dir\App and a
// copy mode that would ask about an existing Readme.txt.
std::string WriteQuietSetup(const std::string& dir, const std::vector<Entry>& payload,
                            uint32_t methods = 0) {
  std::vector<Entry> entries = {
      {"Uninstal.inf", bad::Script(kName, dir + "\\App", std::to_string(payload.size()),
                                   "[Links]\r\nlinka=Quiet.exe\r\nlinkfilea=Quiet.LNK\r\n"
                                   "[Copymode]\r\nfileb=2\r\n")},
      {"License.txt", kLicense}};
  entries.insert(entries.end(), payload.begin(), payload.end());
  return WriteSetup(dir + "\\Setup.exe", Sealed(SetupImage(entries), methods));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void ExpectInstalled(const std::string& target, const std::vector<Entry>& payload) {
  for (const Entry& file : payload) {
    EXPECT_EQ(ReadBytes(target + "\\" + file.name), file.content) << file.name;
  }
  EXPECT_TRUE(Exists(target + "\\License.txt"));
  // Each file, the licence, the script, dir, linkdir and the shortcut.
  EXPECT_EQ(LogLines(target + "\\Uninstal.inf").size(), payload.size() + 5);
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, kEntryKey, "UninstallString"),
            flow::WindowsDir() + "\\Vluninst.exe " + target + "\\uninstal.inf");
  EXPECT_TRUE(Exists(bad::GroupFolder(kName) + "\\Quiet.LNK"));
}

// One silent run. Its switches and log lines name the test's folder as
// {dir}; a case that fails must leave nothing behind but what it arranged.
struct Silent {
  const char* label;
  const char* drive;  // must be mapped, or the case is skipped; "" for none
  std::string switches;
  long exitCode;
  std::string target;                  // where the files go, or would have gone
  std::vector<std::string> logged;     // lines the log holds, in order; none: no log
  bool big = false;                    // a payload larger than drive F:
  // May move the setup program elsewhere (exe).
  std::function<void(const std::string& dir, std::string& exe)> arrange = nullptr;
};

void PrintTo(const Silent& c, std::ostream* out) { *out << c.label; }

HANDLE held = INVALID_HANDLE_VALUE;

const char kLog[] = " /LOG={dir}\\setup.log";

// Moves the setup program into a folder of the given path length.
std::function<void(const std::string&, std::string&)> MoveTo(size_t folderLength) {
  return [folderLength](const std::string& dir, std::string& exe) {
    const std::string moved = bad::FolderOfLength(dir, folderLength) + "\\Setup.exe";
    EXPECT_TRUE(MoveFileA(exe.c_str(), moved.c_str())) << moved;
    exe = moved;
  };
}

// What a setup script names no product with.
void Nameless(const std::string&, std::string& exe) {
  WriteSetup(exe, Sealed(SetupImage({{"Uninstal.inf", "[Install]\r\nFileNum=0\r\n"},
                                     {"License.txt", kLicense}})));
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::vector<Silent> SilentCases() {
  const std::string cannotWrite =
      "VLSetup: Setup cannot write the file {dir}\\App\\Quiet.exe It may be in use or read-only, "
      "or the disk may be full.";
  return {
      {"defaults", "", "/S", 0, "{dir}\\App", {}},
      {"directory with blanks, log, any case", "",
       "/log={dir}\\setup.log /s /d={dir}\\Other place  ", 0, "{dir}\\Other place",
       {"Written: {dir}\\Other place\\Quiet.exe", "Written: {dir}\\Other place\\docs\\Readme.txt",
std::string(kEntryKey) + ": DisplayName",
        "Shortcut: " + bad::GroupFolder(kName) + "\\Quiet.LNK",
        "Setup Complete: Quiet Setup is complete.  To run Quiet, click its menu item on the Start "
        "Menu.  If you need help getting started, click the Quiet Help menu item there.",
        "Moved: {dir}\\Other place\\Uninstal.inf"}},
      {"an existing file under copy mode 2 is overwritten", "", std::string("/S") + kLog, 0,
       "{dir}\\App",
       {"{dir}\\App\\docs\\Readme.txt: File exists.  Overwrite?",
        "Written: {dir}\\App\\docs\\Readme.txt"},
       false,
       [](const std::string& dir, const std::string&) {
         CreateDirectoryA((dir + "\\App").c_str(), nullptr);
         CreateDirectoryA((dir + "\\App\\docs").c_str(), nullptr);
         WriteBytes(dir + "\\App\\docs\\Readme.txt", "old");
       }},
      {"a word without a slash is passed over, as before switches", "",
       "C:\\nowhere\\Uninstal.inf /S", 0, "{dir}\\App", {}},
      {"unknown switch", "", std::string("/S") + kLog + " /X", 1639, "{dir}\\App", {}},
      {"switch with more after its name", "", "/P /S /Sx", 1639, "{dir}\\App", {}},
      {"log in a missing folder", "", "/S /LOG={dir}\\missing\\setup.log", 1639, "{dir}\\App", {}},
      {"relative directory", "", std::string("/S") + kLog + " /D=Apps\\Quiet", 267, "{dir}\\App",
       {"Setup Error: The install directory must be a full path."}},
      {"directory too long", "", std::string("/S") + kLog + " /D=C:\\" + std::string(250, 'x'),
       267, "C:\\" + std::string(250, 'x'),
       {"Setup Error: The install directory path is too long."}},
      {"read-only medium", "R:", std::string("/S") + kLog + " /D=R:\\existing\\App", 267,
       "R:\\existing\\App",
       {"Setup Error: The install directory cannot be created or written to."}},
      {"damaged setup", "", std::string("/S") + kLog, 1392, "{dir}\\App",
       {"Setup Error: This setup program is damaged. Obtain it again and start the new copy."},
       false,
       [](const std::string&, const std::string& exe) {
         std::string image = ReadBytes(exe);
         image[image.size() - 2] ^= 0x04;
         WriteBytes(exe, image);
       }},
      {"file held open", "", std::string("/S") + kLog, 29, "{dir}\\App",
       {cannotWrite, "Setup Error: Setup was cancelled. Nothing was installed."},
       false,
       [](const std::string& dir, const std::string&) {
         CreateDirectoryA((dir + "\\App").c_str(), nullptr);
         WriteBytes(dir + "\\App\\Quiet.exe", "old");
         held = CreateFileA((dir + "\\App\\Quiet.exe").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
         EXPECT_NE(held, INVALID_HANDLE_VALUE);
       }},
      // Refused before anything is read: none of them may show a box.
      {"the program's own path of 256 characters", "", std::string("/S") + kLog, 206,
       "{dir}\\App",
       {"Setup Error: This program has too long a path. Move it to a shorter path and start it "
        "again."},
       false, MoveTo(246)},
      {"a folder too long for the script beside it", "", std::string("/S") + kLog, 206,
       "{dir}\\App",
       {"Setup Error: The folder of this setup program has too long a path. Move the setup "
        "program to a shorter path and start it again."},
       false, MoveTo(243)},
      {"the list of switches asked for", "", std::string("/S /?") + kLog, 1639, "{dir}\\App",
       {"Setup: " + OneLine(kSwitchList)}},
      {"a script that names no product", "", std::string("/S") + kLog, 1392, "{dir}\\App",
       {"Setup Error: The setup script names no product."}, false, Nameless},
      {"disk too small", "F:", std::string("/S") + kLog + " /D=F:\\App", 112, "F:\\App",
       {"Setup Error: There is not enough free disk space in the install directory."}, true},
  };
}

class SilentRun : public ::testing::TestWithParam<Silent> {};

TEST_P(SilentRun, ShowsNothingAndEndsWithItsExitCode) {
  const Silent& c = GetParam();
  if (c.drive[0] && !Exists(std::string(c.drive) + "\\")) {
    GTEST_SKIP() << c.drive << " is not mapped (scripts/wine-test could not mount it)";
  }
  const std::string dir = TestDir();
  const std::string target = flow::Expand(c.target, dir);
  bad::RemoveProduct(kName);
  const std::vector<Entry> payload = Payload(c.big);
  std::string exe = WriteQuietSetup(dir, payload);
  if (c.arrange) c.arrange(dir, exe);
  const std::vector<std::string> before = Listing(target);

  std::vector<std::string> windows;
  EXPECT_EQ(flow::RunWatched(exe, flow::Expand(c.switches, dir), &windows), c.exitCode);
  EXPECT_EQ(windows, std::vector<std::string>{});
  if (held != INVALID_HANDLE_VALUE) {
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }

  // Beside the setup program: the log, if one was kept, and never the
  // script or the licence.
  const std::string programDir = exe.substr(0, exe.find_last_of('\\'));
  EXPECT_FALSE(Exists(programDir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(programDir + "\\License.txt"));
  EXPECT_EQ(Exists(dir + "\\setup.log"), !c.logged.empty());
  if (!c.logged.empty()) {
    std::vector<std::string> log = Lines(ReadBytes(dir + "\\setup.log"));
    auto from = log.begin();
    for (const std::string& line : c.logged) {
      const std::string expected = flow::Expand(line, dir);
      from = std::find(from, log.end(), expected);
      EXPECT_NE(from, log.end()) << "not logged in order: " << expected << "\nthe log:\n"
                                 << ReadBytes(dir + "\\setup.log");
    }
  }

  if (c.exitCode == 0) {
    ExpectInstalled(target, payload);
  } else {
    EXPECT_EQ(Listing(target), before) << target;
    if (!before.empty()) EXPECT_EQ(ReadBytes(target + "\\Quiet.exe"), "old");
    EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, kEntryKey));
    EXPECT_FALSE(Exists(bad::GroupFolder(kName)));
  }
  bad::RemoveProduct(kName);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentRun, ::testing::ValuesIn(SilentCases()),
                         [](const ::testing::TestParamInfo<Silent>& info) {
                           return std::to_string(info.index);
                         });

// With /P the log goes into a pipe that this test reads: setup cannot
// write a line past one the test has not read, so once the first payload
// file's line is read, the progress window stays until the test reads on.
TEST(ProgressRun, ShowsBackdropAndProgressAndAsksNothing) {
  const std::string dir = TestDir();
  bad::RemoveProduct(kName);
  const std::vector<Entry> payload = Payload();
  const std::string exe = WriteQuietSetup(dir, payload);
  const char kPipe[] = "\\\\.\\pipe\\vlsetup-switches-log";
  HANDLE pipe = CreateNamedPipeA(kPipe, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0,
                                 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  winui::Process process = winui::Start(exe, std::string("/P /LOG=") + kPipe, dir);
  ASSERT_TRUE(process.handle);
  // Should setup end without opening the pipe, a client of the test's own
  // ends the wait for one.
  std::thread unblock([&] {
    WaitForSingleObject(process.handle, INFINITE);
    CloseHandle(CreateFileA(kPipe, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  });
  ConnectNamedPipe(pipe, nullptr);

  std::string log;
  std::vector<std::string> atFirstFile;
  char c;
  DWORD got;
  while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
    log += c;
    if (c != '\n') continue;
    if (log.find("Written: " + dir + "\\App\\Quiet.exe\r\n") != std::string::npos &&
        atFirstFile.empty()) {
      for (HWND window : winui::TopWindows(process.id)) atFirstFile.push_back(flow::Seen(window));
    }
  }
  CloseHandle(pipe);
  EXPECT_EQ(winui::WaitForExit(process), 0) << log;
  unblock.join();
  std::sort(atFirstFile.begin(), atFirstFile.end());
  EXPECT_EQ(atFirstFile, (std::vector<std::string>{"#32770 \"Installing Quiet\"",
                                                   "SetupWClass \"Quiet Setup\""}))
      << log;
  // Asked nothing: the question was answered Yes without a box.
  EXPECT_NE(log.find("Quiet Setup: If you have a previous version of Quiet running, you must exit "
                     "it before running this setup program.  Continue?"),
            std::string::npos)
      << log;
  ExpectInstalled(dir + "\\App", payload);
  bad::RemoveProduct(kName);
}

// A person who asks for the switches, or gives one setup does not know,
// reads the list; nothing is installed and the exit code stays 0.
TEST(SwitchList, IsShownOnRequestAndForAnUnknownSwitch) {
  const std::string dir = TestDir();
  const std::string exe = WriteQuietSetup(dir, Payload());
  const struct {
    const char* switches;
    const char* caption;
  } runs[] = {{"/?", "Setup"}, {"/help", "Setup"}, {"/Q", "Setup Error"}};
  for (const auto& run : runs) {
    winui::Process process = winui::Start(exe, run.switches, dir);
    bad::ExpectMessagesThenExit(process, {{run.caption, kSwitchList}});
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"Setup.exe"}) << run.switches;
  }
}

// Too little room on the install directory's disk is told on the Where
// page before anything is written, where another directory can be typed.
// The unpacked sizes are counted alike whether the files stand alone or
// are packed together in a block of either method.
struct Packing {
  const char* name;
  int method;  // the first file's; those after it are in its block
  uint32_t methods;
};
const Packing kPackings[] = {
    {"Files", kMethodLzhuf, 0},
    {"ZstandardBlock", kMethodBlock, kSealMethodZstd | kSealMethodBlocks},
    {"LzmaBlock", kMethodLzmaBlock, kSealMethodZstd | kSealMethodLzmaBlocks},
};

class DiskSpace : public ::testing::TestWithParam<Packing> {};

TEST_P(DiskSpace, IsCheckedOnTheWherePage) {
  if (!Exists("F:\\")) GTEST_SKIP() << "F: is not mapped (scripts/wine-test could not mount it)";
  const std::string dir = TestDir();
  bad::RemoveProduct(kName);
  std::vector<Entry> payload = Payload(true);
  for (size_t i = 0; GetParam().method != kMethodLzhuf && i < payload.size(); ++i) {
    payload[i].method = i ? kMethodInBlock : GetParam().method;
  }
  const std::string exe = WriteQuietSetup(dir, payload, GetParam().methods);
  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, "Quiet Setup", true);
  HWND wizard = flow::WaitForWizard(run);
  HWND where = flow::WalkToWherePage(run, wizard);
  ASSERT_NE(where, nullptr);
  winui::SetControlText(where, 1024, "F:\\App");
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  EXPECT_EQ(flow::Answer(run.process, "Setup Error", IDOK),
            "There is not enough free disk space in the install directory.");
  EXPECT_FALSE(Exists("F:\\App"));
  EXPECT_EQ(Listing("F:\\"), std::vector<std::string>{});
  // Another directory goes on to a whole install.
  winui::SetControlText(where, 1024, dir + "\\App");
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  ASSERT_NE(flow::WaitForPage(wizard, "Install"), nullptr);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kFinish));
  flow::Answer(run.process, "Setup Complete", IDOK);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  ExpectInstalled(dir + "\\App", payload);
  bad::RemoveProduct(kName);
}

INSTANTIATE_TEST_SUITE_P(Packings, DiskSpace, ::testing::ValuesIn(kPackings),
                         [](const ::testing::TestParamInfo<Packing>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
