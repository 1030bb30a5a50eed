// A library planted in the folder setup is started from (a downloads
// folder, into which a web page can drop files) never loads into setup or
// into the uninstaller started from there: under every name of a library
// their processes load, in a silent install, a silent uninstall, and an
// install through the wizard and the directory chooser. Each plant is a
// probe that leaves a marker when it is loaded.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

// Every library that Wine's loader trace (WINEDEBUG=+loaddll) showed in the
// processes of setup and the uninstaller, 32- and 64-bit, silent, with
// progress and through the wizard, and those the shell and the common
// dialogs load on Windows; the program files themselves aside.
const char* const kPlantedNames[] = {
    "advapi32.dll", "combase.dll",  "comctl32.dll", "comdlg32.dll", "compstui.dll",
    "cryptbase.dll", "dwmapi.dll",  "gdi32.dll",    "imm32.dll",    "kernel32.dll",
    "kernelbase.dll", "msimg32.dll", "msvcrt.dll",  "ole32.dll",    "oleaut32.dll",
    "propsys.dll",  "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",
    "shell32.dll",  "shlwapi.dll",  "ucrtbase.dll", "user32.dll",   "userenv.dll",
    "uxtheme.dll",  "version.dll",  "win32u.dll",   "windowscodecs.dll", "winex11.drv",
    "winspool.drv", "zlib1.dll",    "ntmarta.dll",  "profapi.dll",  "wldp.dll",
};

const char kProbe[] = VL_ARCH_DIR "\\probe\\plant_probe.dll";

std::string Script(const std::string& target) {
  return "[Install]\r\nDefDir=" + target +
         "\r\nAppName=Planted\r\nAppBy=from Example Software\r\nCompReg=Example "
         "Software\r\nVerNum=1.0\r\nFileNum=1\r\n\r\n[Links]\r\nlinka=a.txt\r\nlinkfilea=A.LNK\r\n";
}

// Plants the probe under every name in folder.
void Plant(const std::string& folder) {
  for (const char* name : kPlantedNames) {
    ASSERT_TRUE(CopyFileA(kProbe, (folder + "\\" + name).c_str(), FALSE))
        << name << ": error " << GetLastError();
  }
}

// The names whose probe was loaded since the last call; the markers go.
std::vector<std::string> Loaded(const std::string& folder) {
  std::vector<std::string> loaded;
  for (const char* name : kPlantedNames) {
    std::string marker = folder + "\\" + name + ".loaded";
    if (GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
      loaded.push_back(name);
      DeleteFileA(marker.c_str());
    }
  }
  return loaded;
}

const std::vector<std::string> kNone;

// A silent run ends in seconds; one that a planted library broke may wait
// on a box nobody sees, and is ended after this long.
const DWORD kSilentRun = 120000;

}  // namespace

TEST(Planting, NoLibraryBesideSetupLoadsSilentlyOrThroughTheWizard) {
  const std::string downloads = TestDir() + "\\Downloads";
  const std::string target = TestDir() + "\\Planted";
  ASSERT_TRUE(CreateDirectoryA(downloads.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((downloads + "\\Start").c_str(), nullptr));
  const std::string setup = WriteSetup(
      downloads + "\\Setup.exe",
      SetupImage({{"Uninstal.inf", Script(target)}, {"License.txt", kLicense}, {"a.txt", "a"}}));
  Plant(downloads);

  // Silent, then the uninstaller started from the downloads folder.
  winui::Process silent = winui::Start(setup, "/S /D=" + target, downloads);
  EXPECT_EQ(winui::WaitForExit(silent, kSilentRun), 0);
  EXPECT_EQ(Loaded(downloads), kNone) << "setup /S";
  EXPECT_EQ(ReadBytes(target + "\\a.txt"), "a");
  winui::Process removal = winui::Start(flow::WindowsDir() + "\\Vluninst.exe",
                                        "/S " + target + "\\uninstal.inf", downloads);
  EXPECT_EQ(winui::WaitForExit(removal, kSilentRun), 0);
  EXPECT_EQ(Loaded(downloads), kNone) << "the uninstaller";
  EXPECT_FALSE(Exists(target));

  // With progress, then through the wizard with a look at the chooser.
  winui::Process progress = winui::Start(setup, "/P /D=" + target, downloads);
  EXPECT_EQ(winui::WaitForExit(progress, kSilentRun), 0);
  EXPECT_EQ(Loaded(downloads), kNone) << "setup /P";

  flow::Run run = flow::StartSetup(setup);
  flow::AnswerQuestion(run, "Planted Setup", true);
  HWND wizard = flow::WaitForWizard(run);
  ASSERT_NE(wizard, nullptr);
  HWND where = flow::WalkToWherePage(run, wizard);
  ASSERT_NE(where, nullptr);
  winui::PressButton(where, 1007);  // Browse
  HWND chooser = winui::WaitForDialog(run.process, "Select directory");
  ASSERT_NE(chooser, nullptr);
  // The chooser opens in the folder setup was started from, as before it
  // left that folder for the system's: its folder list holds the folder
  // made there.
  std::vector<std::string> folders;
  EXPECT_TRUE(winui::WaitUntil([&] {
    folders = winui::ListItems(chooser, 1121);
    return std::find(folders.begin(), folders.end(), "[Start]") != folders.end();
  })) << "the chooser lists " << folders.size() << " folders, not the start folder's";
  winui::PressButton(chooser, IDCANCEL);
  winui::WaitUntil([&] { return !IsWindow(chooser); });
  winui::SetControlText(where, 1024, target);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  ASSERT_NE(flow::WaitForPage(wizard, "Install"), nullptr);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kFinish));
  flow::Answer(run.process, "Setup Complete", IDOK);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(Loaded(downloads), kNone) << "setup through the wizard";
  EXPECT_EQ(ReadBytes(target + "\\a.txt"), "a");
}
