// The setup program and its uninstaller end to end, driven through their
// windows: the question, the wizard, the messages, and what is left on disk
// and in the registry afterwards.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>

#include "src/format/entry.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

// The program group goes inside the Windows directory here, so that the
// logs are those of the systems whose Start Menu lies there.
::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Script(const std::string& name, const std::string& defDir, int fileNum,
                   const std::string& links = "", const std::string& extra = "") {
  return "[Install]\r\nDefDir=" + defDir + "\r\nAppName=" + name +
         "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\nFileNum=" +
         std::to_string(fileNum) + "\r\n\r\n[Links]\r\n" + links + "\r\n" + extra;
}

std::string WriteProductSetup(const std::string& dir, const std::string& script,
                              const std::vector<Entry>& files) {
  std::vector<Entry> entries = {{"Uninstal.inf", script}, {"License.txt", kLicense}};
  entries.insert(entries.end(), files.begin(), files.end());
  return WriteSetup(dir + "\\Setup.exe", SetupImage(entries));
}

std::string Group(const std::string& name) {
  return flow::WindowsDir() + "\\Start Menu\\Programs\\" + name;
}

}  // namespace

TEST(Install, ExampleProductInstallsAndUninstalls) {
  const std::string dir = TestDir();
  const std::string target = "D:\\Program Files\\Demo";
  const std::string makerScript =
      Script("Demo", target, 3,
             "linka=Demo.exe\r\nlinkfilea=Demo.LNK\r\nlinkb=Demo.hlp\r\nlinkfileb=Demo Help.LNK\r\n",
             "[Copymode]\r\nfilea=1\r\nfileb=1\r\nfilec=2\r\n");
  const std::string exe = WriteProductSetup(
      dir, makerScript,
      {{"Demo.exe", "MZ demo program"}, {"Demo.hlp", "help"}, {"Readme.txt", "read me"}});

  PlaceRunOnceStandIn();
  flow::Run run = flow::StartSetup(exe);
  EXPECT_EQ(flow::AnswerQuestion(run, "Demo Setup", true),
            "If you have a previous version of Demo running,\nyou must exit it before running "
            "this setup program.  Continue?");
  ASSERT_TRUE(flow::WalkWizard(run));
  // Before the script moves, it lies beside the setup program with the log.
  HWND done = winui::WaitForDialog(run.process, "Setup Complete");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(winui::MessageText(done),
            "Demo Setup is complete.  To run Demo, click its menu\nitem on the Start Menu.  If "
            "you need help getting started,\nclick the Demo Help menu item there.");
  EXPECT_EQ(flow::SectionLines(dir + "\\Uninstal.inf", "Uninstall").size(), 9u);
  winui::PressButton(done, IDOK);
  EXPECT_TRUE(winui::WaitUntil([&] {
    return winui::TopWindows(run.process.id).size() == 1 &&
           winui::WindowText(winui::TopWindows(run.process.id)[0]) == "Setup is cleaning up...";
  }));
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  // Setup has the run-once list processed at once.
  EXPECT_EQ(RunOnceStarts(), std::vector<std::string>{"-r"});

  const std::string script = target + "\\Uninstal.inf";
  const std::string group = Group("Demo");
  EXPECT_EQ(flow::SectionLines(script, "Uninstall"),
            (std::vector<std::string>{
                "filea=" + target + "\\Demo.exe", "fileb=" + target + "\\Demo.hlp",
                "filec=" + target + "\\Readme.txt", "filed=" + target + "\\License.txt",
                "filee=" + target + "\\Uninstal.inf", "dir=" + target, "linkdir=" + group,
                "filef=" + group + "\\Demo.LNK", "fileg=" + group + "\\Demo Help.LNK"}));
  // Byte for byte what the profile functions make of the maker's script
  // when given the same keys in the same order.
  const std::string reference = dir + "\\Reference.inf";
  WriteBytes(reference, makerScript);
  for (const std::string& line : flow::SectionLines(script, "Uninstall")) {
    const size_t equals = line.find('=');
    WritePrivateProfileStringA("Uninstall", line.substr(0, equals).c_str(),
                               line.substr(equals + 1).c_str(), reference.c_str());
  }
  EXPECT_EQ(ReadBytes(script), ReadBytes(reference));
  EXPECT_EQ(ReadBytes(target + "\\Demo.exe"), "MZ demo program");
  EXPECT_EQ(ReadBytes(target + "\\License.txt"), kLicense);
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
  EXPECT_TRUE(Exists(group + "\\Demo.LNK"));
  EXPECT_TRUE(Exists(group + "\\Demo Help.LNK"));
  EXPECT_EQ(ReadBytes(flow::WindowsDir() + "\\Vluninst.exe"),
            ReadBytes(StubPath()));
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, std::string(kUninstallList) + "Demo",
                               "DisplayName"),
            "Demo - 1.0");
  const std::string entry = std::string(kUninstallList) + "Demo";
  const std::string command = flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "UninstallString");
  EXPECT_EQ(command, flow::WindowsDir() + "\\Vluninst.exe " + target + "\\uninstal.inf");
  // What today's list of installed programs shows besides.
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "Publisher"), "Example Software");
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "DisplayVersion"), "1.0");
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "InstallLocation"), target);
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE, entry, "DisplayIcon"), target + "\\Demo.exe");
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, entry, "EstimatedSize"), 1);
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, entry, "NoModify"), 1);
  EXPECT_EQ(flow::RegistryNumber(HKEY_LOCAL_MACHINE, entry, "NoRepair"), 1);

  // Started as Windows starts it from its list of installed programs: the
  // registered command line as it stands, an unquoted path with a blank.
  winui::Process uninstall = winui::StartCommandLine(command);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDYES),
            "Are you sure you want to completely\nremove Demo from your computer?");
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), "Demo has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(group));
  EXPECT_TRUE(Exists(flow::WindowsDir() + "\\Vluninst.exe"));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallList) + "Demo"));
}

namespace {

// Another base than the linker's, free in every process of this test's kind:
// above 4 GB where the image asks for high-entropy addresses.
#ifdef _WIN64
const uint64_t kOtherBase = 0x3000000000;
#else
const uint64_t kOtherBase = 0x10000000;
#endif

// The file offset of an address relative to the image, or 0.
uint32_t FileOffset(const uint8_t* image, uint32_t rva) {
  const uint32_t pe = ReadLe32(image + 0x3C);
  const uint8_t* table = image + pe + 24 + ReadLe16(image + pe + 20);
  for (uint32_t i = 0; i < ReadLe16(image + pe + 6); ++i) {
    const uint8_t* section = table + i * 40;
    const uint32_t start = ReadLe32(section + 12), raw = ReadLe32(section + 16);
    if (rva >= start && rva < start + raw) return rva - start + ReadLe32(section + 20);
  }
  return 0;
}

// The image as the loader leaves it when it puts the program at base
// instead of its preferred address: every place its relocation table names
// moved by the difference, and the new base in its header. Wine starts a
// program only at its preferred base, so the test hands it one already
// moved, by the image's own table: a place the table missed still points
// into the old range, where nothing is mapped.
std::string Rebased(std::string image, uint64_t base) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&image[0]);
  const uint32_t optional = ReadLe32(bytes + 0x3C) + 24;
  const bool plus = ReadLe16(bytes + optional) == 0x20B;
  uint8_t* baseField = bytes + optional + (plus ? 24 : 28);
  const uint64_t old = plus ? (ReadLe32(baseField) | uint64_t(ReadLe32(baseField + 4)) << 32)
                            : ReadLe32(baseField);
  const uint64_t delta = base - old;
  const uint8_t* directory = bytes + optional + (plus ? 112 : 96) + 5 * 8;  // base relocations
  const uint32_t tableRva = ReadLe32(directory), tableSize = ReadLe32(directory + 4);
  EXPECT_GT(tableSize, 8u) << "no relocation table";
  const uint32_t table = FileOffset(bytes, tableRva);
  int moved = 0;
  for (uint32_t at = 0; at + 8 <= tableSize;) {
    const uint32_t page = ReadLe32(bytes + table + at), blockSize = ReadLe32(bytes + table + at + 4);
    if (blockSize < 8) break;
    for (uint32_t entry = 8; entry + 2 <= blockSize; entry += 2) {
      const uint16_t item = ReadLe16(bytes + table + at + entry);
      const int type = item >> 12;
      if (type == 0) continue;  // padding
      uint8_t* place = bytes + FileOffset(bytes, page + (item & 0xFFF));
      if (type == 3) {
        WriteLe32(place, uint32_t(ReadLe32(place) + delta));
      } else if (type == 10) {
        const uint64_t value = (ReadLe32(place) | uint64_t(ReadLe32(place + 4)) << 32) + delta;
        WriteLe32(place, uint32_t(value));
        WriteLe32(place + 4, uint32_t(value >> 32));
      } else {
        ADD_FAILURE() << "relocation of type " << type;
      }
      ++moved;
    }
    at += blockSize;
  }
  EXPECT_GT(moved, 0);
  WriteLe32(baseField, uint32_t(base));
  if (plus) WriteLe32(baseField + 4, uint32_t(base >> 32));
  return image;
}

// Where the process's program image was loaded, 0 when unknown.
uint64_t LoadedBase(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32 module = {};
  module.dwSize = sizeof module;
  // The first module listed is the program itself.
  const uint64_t base = Module32First(snapshot, &module)
                            ? reinterpret_cast<uintptr_t>(module.modBaseAddr) : 0;
  CloseHandle(snapshot);
  return base;
}

}  // namespace

// Moved by its own relocation table to another base, setup installs and the
// uninstaller copy it leaves (the moved image) uninstalls, as where the
// system places the image at random.
TEST(Install, SetupMovedToAnotherBaseInstallsAndUninstalls) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string image = SetupImage({{"Uninstal.inf", Script("Moved", target, 1)},
                                        {"License.txt", kLicense},
                                        {"app.exe", "app"}});
  const std::string moved = Rebased(image, kOtherBase);
  ASSERT_NE(moved.substr(0, StubLength()), image.substr(0, StubLength()));
  const std::string exe = WriteSetup(dir + "\\Setup.exe", Sealed(moved));

  flow::Run run = flow::StartSetup(exe);
  ASSERT_NE(run.process.handle, nullptr);
  ASSERT_FALSE(flow::AnswerQuestion(run, "Moved Setup", true).empty());
  EXPECT_EQ(LoadedBase(run.process.id), kOtherBase);
  ASSERT_TRUE(flow::WalkWizard(run));
  EXPECT_FALSE(flow::Answer(run.process, "Setup Complete", IDOK).empty());
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(ReadBytes(target + "\\app.exe"), "app");
  // The copy is the running image as it lies on disk, with the checksum
  // that its moved bytes have.
  const std::string uninstaller = flow::WindowsDir() + "\\Vluninst.exe";
  std::string copy = ReadBytes(uninstaller), running = ReadBytes(exe).substr(0, StubLength());
  ASSERT_EQ(copy.size(), running.size());
  const size_t checkSumAt = CheckSumOffset(copy);
  uint32_t checkSum = 0;
  for (int i = 3; i >= 0; --i) checkSum = checkSum << 8 | uint8_t(copy[checkSumAt + i]);
  EXPECT_EQ(checkSum, PeCheckSum(copy));
  copy.replace(checkSumAt, 4, 4, '\0');
  running.replace(checkSumAt, 4, 4, '\0');
  EXPECT_TRUE(copy == running) << "the uninstaller is not the running image";

  winui::Process uninstall = flow::StartUninstaller(target + "\\Uninstal.inf");
  ASSERT_NE(uninstall.handle, nullptr);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDYES),
            "Are you sure you want to completely\nremove Moved from your computer?");
  EXPECT_EQ(LoadedBase(uninstall.id), kOtherBase);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), "Moved has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(target));
  // Later tests compare the shared uninstaller with the stub as built.
  DeleteFileA(uninstaller.c_str());
}

// How setup ends when the user stops it, and what it leaves.
enum class Stop { kQuestionNo, kWizardCancel, kLicenseExit };

class Abandon : public ::testing::TestWithParam<Stop> {};

TEST_P(Abandon, DeletesScriptAndLicenseAndInstallsNothing) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  flow::Run run = flow::StartSetup(
      WriteProductSetup(dir, Script("Quit", target, 1), {{"a.txt", "a"}}));
  flow::AnswerQuestion(run, "Quit Setup", GetParam() != Stop::kQuestionNo);
  if (GetParam() == Stop::kQuestionNo) {
    EXPECT_EQ(flow::WaitForWizard(run), nullptr);
  } else {
    HWND wizard = flow::WaitForWizard(run);
    ASSERT_NE(wizard, nullptr);
    if (GetParam() == Stop::kWizardCancel) {
      flow::Press(wizard, winui::WizardButton::kCancel);
    } else {
      flow::Press(wizard, winui::WizardButton::kNext);
      HWND license = winui::WaitForWindow(run.process, [](HWND w) {
        return winui::WindowText(w) == "Software License Agreement";
      });
      ASSERT_NE(license, nullptr);
      winui::PressButton(license, 102);
    }
  }
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
  EXPECT_FALSE(Exists(target));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Abandon,
                         ::testing::Values(Stop::kQuestionNo, Stop::kWizardCancel,
                                           Stop::kLicenseExit));

TEST(Install, MissingPayloadEntryStopsWithSetupError) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  flow::Run run = flow::StartSetup(
      WriteProductSetup(dir, Script("Broken", target, 2), {{"first.txt", "first"}}));
  flow::AnswerQuestion(run, "Broken Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run));
  EXPECT_EQ(flow::Answer(run.process, "Setup Error", IDOK), "Setup Error!");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  // What was done so far stays, and nothing is registered.
  EXPECT_EQ(ReadBytes(target + "\\first.txt"), "first");
  EXPECT_EQ(flow::SectionLines(dir + "\\Uninstal.inf", "Uninstall"),
            std::vector<std::string>{"filea=" + target + "\\first.txt"});
  EXPECT_TRUE(Exists(dir + "\\License.txt"));
  EXPECT_FALSE(Exists(Group("Broken")));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallList) + "Broken"));
}

TEST(Install, NoPayloadFilesAndAnExistingGroupFolder) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  CreateDirectoryA(Group("Bare").c_str(), nullptr);
  WriteBytes(Group("Bare") + "\\Old.LNK", "old");
  flow::Run run = flow::StartSetup(WriteProductSetup(
      dir, Script("Bare", target, 0, "linka=Bare.exe\r\nlinkfilea=Old.LNK\r\n"), {}));
  flow::Install(run, "Bare Setup");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(flow::SectionLines(target + "\\Uninstal.inf", "Uninstall"),
            (std::vector<std::string>{"filea=" + target + "\\License.txt",
                                      "fileb=" + target + "\\Uninstal.inf", "dir=" + target,
                                      "linkdir=" + Group("Bare"),
                                      "filec=" + Group("Bare") + "\\Old.LNK"}));
  // The existing file was replaced by a real shortcut.
  Link link = ReadLink(Group("Bare") + "\\Old.LNK");
  EXPECT_TRUE(link.loaded);
  EXPECT_EQ(_stricmp(link.path.c_str(), (target + "\\Bare.exe").c_str()), 0) << link.path;
  EXPECT_EQ(link.description, "Old");
}

// A repair or upgrade into the same directory: copy modes hold, and one
// log, in the install directory where the uninstall entry names it, covers
// what both installations placed; nothing stays beside the second setup
// program, and the uninstaller removes it all.
TEST(Install, SecondInstallIntoTheSameDirectoryLeavesOneLogForBoth) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string group = Group("Twice");
  CreateDirectoryA((dir + "\\one").c_str(), nullptr);
  CreateDirectoryA((dir + "\\two").c_str(), nullptr);
  flow::Run first = flow::StartSetup(WriteProductSetup(
      dir + "\\one", Script("Twice", target, 3, "linka=f.txt\r\nlinkfilea=One.LNK\r\n"),
      {{"f.txt", "v1"}, {"old.txt", "old"}, {"sub\\a.txt", "a"}}));
  flow::Install(first, "Twice Setup");
  EXPECT_EQ(winui::WaitForExit(first.process), 0);

  flow::Run second = flow::StartSetup(WriteProductSetup(
      dir + "\\two",
      Script("Twice", target, 2, "linka=f.txt\r\nlinkfilea=Two.LNK\r\n",
             "[Copymode]\r\nfilea=3\r\n"),
      {{"f.txt", "v2"}, {"new\\b.txt", "b"}}));
  EXPECT_NE(flow::Install(second, "Twice Setup"), "");
  EXPECT_EQ(winui::WaitForExit(second.process), 0);
  EXPECT_EQ(ReadBytes(target + "\\f.txt"), "v1");  // copy mode 3 kept it
  EXPECT_EQ(ReadBytes(target + "\\new\\b.txt"), "b");
  EXPECT_FALSE(Exists(dir + "\\two\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\two\\License.txt"));
  EXPECT_EQ(flow::SectionLines(target + "\\Uninstal.inf", "Uninstall"),
            (std::vector<std::string>{
                "filea=" + target + "\\f.txt", "fileb=" + target + "\\new\\b.txt",
                "filec=" + target + "\\License.txt", "filed=" + target + "\\Uninstal.inf",
                "dir=" + target, "linkdir=" + group, "filee=" + group + "\\Two.LNK",
                "filef=" + target + "\\old.txt", "fileg=" + target + "\\sub\\a.txt",
                "fileh=" + group + "\\One.LNK"}));

  winui::Process uninstall = flow::StartUninstaller(target + "\\uninstal.inf");
  flow::Answer(uninstall, "Uninstall", IDYES);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), "Twice has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(group));
}

// Closing the backdrop (the close command, as Alt+F4 gives it) is ignored
// while a question, the wizard or the installation is on screen, and the
// unowned questions stay above the backdrop when it is brought forward.
// Once only the cleanup is left, closing does it first.
TEST(Install, ClosingTheBackdropNeverEndsSetupHalfWay) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\a.txt", "old");
  flow::Run run = flow::StartSetup(WriteProductSetup(
      dir, Script("Closing", target, 2, "", "[Copymode]\r\nfilea=2\r\n"),
      {{"a.txt", "new"}, {"b.txt", "b"}}));
  HWND backdrop = flow::Backdrop(run);
  ASSERT_NE(backdrop, nullptr);

  // Whether box lies above the backdrop after the backdrop is raised.
  auto staysAbove = [&](HWND box) {
    SetWindowPos(backdrop, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(backdrop);
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
      if (w == box) return true;
      if (w == backdrop) return false;
    }
    return false;
  };

  HWND question = winui::WaitForDialog(run.process, "Closing Setup");
  ASSERT_NE(question, nullptr);
  flow::CloseBackdrop(backdrop);
  EXPECT_TRUE(staysAbove(question)) << "previous-version question";
  winui::PressButton(question, IDYES);

  HWND wizard = flow::WaitForWizard(run);
  ASSERT_NE(wizard, nullptr);
  flow::CloseBackdrop(backdrop);
  ASSERT_TRUE(IsWindow(wizard));
  ASSERT_NE(flow::WalkToWherePage(run, wizard), nullptr);
  flow::Press(wizard, winui::WizardButton::kNext);
  ASSERT_NE(flow::WaitForPage(wizard, "Install"), nullptr);
  flow::Press(wizard, winui::WizardButton::kFinish);

  HWND overwrite = winui::WaitForDialog(run.process, target + "\\a.txt");
  ASSERT_NE(overwrite, nullptr);
  flow::CloseBackdrop(backdrop);
  EXPECT_TRUE(staysAbove(overwrite)) << "copy-mode question";
  winui::PressButton(overwrite, IDYES);

  HWND done = winui::WaitForDialog(run.process, "Setup Complete");
  ASSERT_NE(done, nullptr);
  flow::CloseBackdrop(backdrop);
  winui::PressButton(done, IDOK);
  ASSERT_TRUE(winui::WaitUntil([&] { return winui::WindowText(backdrop) == "Setup is cleaning up..."; }));
  flow::CloseBackdrop(backdrop);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);

  // Everything done, the script moved included.
  EXPECT_EQ(ReadBytes(target + "\\a.txt"), "new");
  EXPECT_EQ(ReadBytes(target + "\\b.txt"), "b");
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_EQ(flow::SectionLines(target + "\\Uninstal.inf", "Uninstall").size(), 6u);
  EXPECT_TRUE(Exists(Group("Closing")));
}

// Payload files of a real product's size, decoded through many rebuilds of
// the code tree: every byte arrives.
TEST(Install, MegabyteFilesArriveByteForByte) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::vector<Entry> files = {{"text1m.txt", ReadBytes(VL_VECTORS_DIR "/text1m.txt")},
                                    {"bin\\pe1m.bin", ReadBytes(VL_VECTORS_DIR "/pe1m.bin")}};
  for (const Entry& file : files) ASSERT_EQ(file.content.size(), 1000000u) << file.name;
  flow::Run run = flow::StartSetup(WriteProductSetup(dir, Script("Large", target, 2), files));
  flow::Install(run, "Large Setup");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  for (const Entry& file : files) {
    const std::string installed = ReadBytes(target + "\\" + file.name);
    EXPECT_EQ(installed.size(), file.content.size()) << file.name;
    const auto differ = std::mismatch(installed.begin(), installed.end(), file.content.begin(),
                                      file.content.end());
    EXPECT_TRUE(differ.first == installed.end() && differ.second == file.content.end())
        << file.name << " differs from byte " << (differ.first - installed.begin());
  }
}

// Installs a product called name into target; returns the installed script.
// No subfolders: a folder that the uninstaller leaves would keep the install
// directory, and the final message's second line would prove nothing else.
std::string InstallProduct(const std::string& dir, const std::string& name,
                           const std::string& target) {
  flow::Run run = flow::StartSetup(WriteProductSetup(
      dir, Script(name, target, 2, "linka=app.exe\r\nlinkfilea=App.LNK\r\n"),
      {{"app.exe", "app"}, {"data.txt", "data"}}));
  flow::Install(run, name + " Setup");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  return target + "\\Uninstal.inf";
}

TEST(Uninstall, NoChangesNothing) {
  const std::string dir = TestDir();
  const std::string script = InstallProduct(dir, "Keep", dir + "\\target");
  winui::Process uninstall = flow::StartUninstaller(script);
  flow::Answer(uninstall, "Uninstall", IDNO);
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_TRUE(Exists(script));
  EXPECT_TRUE(Exists(dir + "\\target\\app.exe"));
  EXPECT_TRUE(Exists(Group("Keep") + "\\App.LNK"));
}

TEST(Uninstall, UnreadableScriptIsAnErrorAfterTheQuestion) {
  for (const std::string& commandLine : {std::string("C:\\nowhere\\Uninstal.inf"), std::string()}) {
    winui::Process uninstall = flow::StartUninstaller(commandLine);
    EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDYES),
              "Are you sure you want to completely\nremove  from your computer?");
    EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), "Uninstall error!  Unable to uninstall!");
    EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  }
}

TEST(Uninstall, FileOfTheProductsOwnKeepsTheDirectory) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string script = InstallProduct(dir, "Own", target);
  WriteBytes(target + "\\settings.ini", "made by the product");
  winui::Process uninstall = flow::StartUninstaller(script);
  flow::Answer(uninstall, "Uninstall", IDYES);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK),
            "Own has been uninstalled.\r\nSome files could not be removed.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_TRUE(Exists(target + "\\settings.ini"));
  EXPECT_FALSE(Exists(target + "\\app.exe"));
  EXPECT_FALSE(Exists(target + "\\sub"));
  EXPECT_FALSE(Exists(script));
  EXPECT_FALSE(Exists(Group("Own")));
}

TEST(Uninstall, GapInTheLogEndsTheWalk) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\target";
  const std::string script = InstallProduct(dir, "Gap", target);
  WritePrivateProfileStringA("Uninstall", "fileb", "", script.c_str());
  winui::Process uninstall = flow::StartUninstaller(script);
  flow::Answer(uninstall, "Uninstall", IDYES);
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK),
            "Gap has been uninstalled.\r\nSome files could not be removed.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(target + "\\app.exe"));       // filea
  EXPECT_TRUE(Exists(target + "\\data.txt"));       // fileb, emptied
  EXPECT_TRUE(Exists(target + "\\License.txt"));    // filec, after the gap
}

// Folders that held only logged files go with them, deepest first, up to
// the install directory and never above it; a file the user added keeps
// its folders, and only then does the message say something is left.
TEST(Uninstall, EmptiedFoldersGoButNothingAboveTheInstallDirectory) {
  const std::string dir = TestDir();
  const std::string target = dir + "\\outer\\target";
  const std::vector<Entry> files = {{"app.exe", "app"},
                                    {"sub\\data.txt", "data"},
                                    {"sub\\deep\\x.txt", "x"},
                                    {"other\\deep\\y.txt", "y"}};
  for (bool userFile : {false, true}) {
    SCOPED_TRACE(userFile ? "with a file of the user's" : "logged files only");
    flow::Run run = flow::StartSetup(WriteProductSetup(dir, Script("Nested", target, 4), files));
    flow::Install(run, "Nested Setup");
    EXPECT_EQ(winui::WaitForExit(run.process), 0);
    if (userFile) WriteBytes(target + "\\sub\\mine.txt", "mine");

    winui::Process uninstall = flow::StartUninstaller(target + "\\Uninstal.inf");
    flow::Answer(uninstall, "Uninstall", IDYES);
    EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK),
              userFile ? "Nested has been uninstalled.\r\nSome files could not be removed."
                       : "Nested has been uninstalled.");
    EXPECT_EQ(winui::WaitForExit(uninstall), 0);
    EXPECT_EQ(Exists(target), userFile);
    EXPECT_EQ(Exists(target + "\\sub\\mine.txt"), userFile);
    EXPECT_FALSE(Exists(target + "\\sub\\deep"));
    EXPECT_FALSE(Exists(target + "\\other"));
    EXPECT_TRUE(Exists(dir + "\\outer"));
    if (userFile) {
      DeleteFileA((target + "\\sub\\mine.txt").c_str());
      RemoveDirectoryA((target + "\\sub").c_str());
      RemoveDirectoryA(target.c_str());
    }
  }
}
