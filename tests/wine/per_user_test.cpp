// Per-user setups (Scope=user) as vlpack builds them and a person or a
// deployment tool runs them: no elevation asked, nothing written outside
// the user's profile and registry hive, and the uninstaller takes it all
// away again without an administrator either.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"
#include "tools/vlpack/pack/build.h"

using namespace fixture;

namespace {

const std::string kUninstallList = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string ShellFolder(int csidl) {
  char folder[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

// What a comparison tells apart: a path, and its size and time (files) or
// its kind (folders, keys), or a value's type and bytes.
using Snapshot = std::map<std::string, std::string>;

// Each start of Wine's explorer for the desktop records the display below
// this key under a name of its own, even where the desktop was made
// already, and Wine may start one again in the middle of a run. Setup
// writes nothing there, and the walk passes it by.
const char kWineDisplayRecords[] = "\\System\\CurrentControlSet\\Control\\Video";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         _stricmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

void WalkKey(HKEY key, const std::string& path, REGSAM view, Snapshot* out) {
  (*out)[path + "\\"] = "key";
  if (EndsWith(path, kWineDisplayRecords)) return;
  // Shared by every level: each is used up before the walk goes deeper.
  static char name[16384];
  static BYTE data[65536];
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    LONG result = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (result == ERROR_MORE_DATA) continue;  // too big to compare; the same both times
    if (result != ERROR_SUCCESS) break;
    (*out)[path + "|" + std::string(name, nameSize)] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataSize);
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    const std::string sub(name, nameSize);
    HKEY opened;
    if (RegOpenKeyExA(key, sub.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) continue;
    WalkKey(opened, path + "\\" + sub, view, out);
    RegCloseKey(opened);
  }
}

// The whole machine hive in both views, and the user's.
Snapshot Registry() {
  Snapshot snapshot;
  const struct {
    HKEY hive;
    REGSAM view;
    const char* label;
  } roots[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM/64"},
               {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM/32"},
               {HKEY_CURRENT_USER, 0, "HKCU"}};
  for (const auto& root : roots) WalkKey(root.hive, root.label, root.view, &snapshot);
  return snapshot;
}

// Wine links these folders of the profile to the Unix home folder, outside
// the prefix; setup writes none of them, and they are not walked.
bool LinkedOut(const std::string& dir, const std::string& name) {
  static const std::string profile = ShellFolder(CSIDL_PROFILE);
  if (_stricmp(dir.c_str(), profile.c_str()) != 0) return false;
  for (const char* linked : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"}) {
    if (_stricmp(name.c_str(), linked) == 0) return true;
  }
  return false;
}

void WalkFolder(const std::string& dir, Snapshot* out) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[path + "\\"] = "folder";
      // A link leads out of the drive, into the machine's own folders.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !LinkedOut(dir, name)) {
        WalkFolder(path, out);
      }
    } else {
      (*out)[path] = std::to_string(found.nFileSizeLow) + "@" +
                     std::to_string(found.ftLastWriteTime.dwLowDateTime) + "," +
                     std::to_string(found.ftLastWriteTime.dwHighDateTime);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

Snapshot Files() {
  Snapshot snapshot;
  WalkFolder("C:", &snapshot);
  return snapshot;
}

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path[folder.size()] == '\\' &&
         _strnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

// Every path that is new or changed in after, or gone from it, with what
// happened to it.
std::vector<std::string> Changes(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changes;
  for (const auto& item : after) {
    auto old = before.find(item.first);
    if (old == before.end()) {
      changes.push_back("added " + item.first);
    } else if (old->second != item.second) {
      changes.push_back("changed " + item.first);
    }
  }
  for (const auto& item : before) {
    if (!after.count(item.first)) changes.push_back("removed " + item.first);
  }
  return changes;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The product folder's script for the scope line (none: the key left out).
std::string ScriptFor(const std::string& appName, const std::string& scopeLines) {
  return "[Install]\r\n" + scopeLines + "AppName=" + appName +
         "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=2.5\r\n"
         "[Links]\r\nlinka=app.exe\r\nlinkfilea=App.LNK\r\n";
}

// Setup.exe in dir, packed by the maker's library from a product folder.
std::string BuildProduct(const std::string& dir, const std::string& script) {
  const std::string product = dir + "\\prod";
  CreateDirectoryA(product.c_str(), nullptr);
  CreateDirectoryA((product + "\\files").c_str(), nullptr);
  CreateDirectoryA((product + "\\files\\sub").c_str(), nullptr);
  WriteBytes(product + "\\setup.inf", script);
  WriteBytes(product + "\\License.txt", "Licence text.\r\n");
  WriteBytes(product + "\\files\\app.exe", "app");
  WriteBytes(product + "\\files\\data.txt", "data");
  WriteBytes(product + "\\files\\sub\\more.txt", "more");
  BuildOptions options;
  options.productDir = product;
  options.stub = StubPath();
  options.output = dir + "\\Setup.exe";
  std::string error;
  EXPECT_TRUE(BuildSetup(options, &error)) << error;
  return dir + "\\Setup.exe";
}

// The manifest the system reads from the image before it runs it.
std::string ManifestOf(const std::string& exe) {
  HMODULE image = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!image) return "<no image>";
  std::string text = "<no manifest>";
  HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (found) {
    const char* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    text.assign(data, SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

// The registered command, started as a deployment tool starts it.
long RunRegistered(const std::string& command) {
  winui::Process process = winui::StartCommandLine(command);
  EXPECT_TRUE(process.handle) << command;
  return flow::ExitShowingNothing(process);
}

TEST(PerUser, ManifestAsksForNoAdministratorOnlyWhenTheScriptSaysUser) {
  const std::string dir = TestDir();
  const std::string defDir = "DefDir=C:\\Program Files\\Manifested\r\n";
  const struct {
    std::string lines;
    const char* level;
    const char* notThere;
  } cases[] = {{"Scope=user\r\n", "level=\"asInvoker\"", "requireAdministrator"},
               {"Scope=machine\r\n" + defDir, "level=\"requireAdministrator\"", "asInvoker"},
               {defDir, "level=\"requireAdministrator\"", "asInvoker"}};
  for (const auto& c : cases) {
    RemoveTree(dir + "\\prod");
    const std::string manifest = ManifestOf(BuildProduct(dir, ScriptFor("Manifested", c.lines)));
    EXPECT_NE(manifest.find(c.level), std::string::npos) << c.lines << manifest;
    EXPECT_EQ(manifest.find(c.notThere), std::string::npos) << c.lines << manifest;
  }
}

// A person installs it through the wizard (the Where page offers the
// user's own programs folder), a deployment tool installs it again over
// itself, and the registered quiet command removes it: the machine's
// registry and every folder outside the profile stay as they were, and
// afterwards nothing of it is left but the shared per-user uninstaller.
TEST(PerUser, InstallsIntoTheProfileAndUninstallsEverything) {
  const std::string dir = TestDir();
  const std::string appName = "Personal";
  const std::string exe = BuildProduct(dir, ScriptFor(appName, "Scope=user\r\n"));
  const std::string local = ShellFolder(CSIDL_LOCAL_APPDATA);
  const std::string userPrograms = ShellFolder(CSIDL_PROGRAMS);
  const std::string profile = ShellFolder(CSIDL_PROFILE);
  ASSERT_FALSE(local.empty());
  ASSERT_TRUE(Below(local, profile)) << local;
  const std::string installDir = local + "\\Programs\\" + appName;
  const std::string sharedUninstaller = local + "\\Programs\\Common\\Vluninst.exe";
  const std::string group = userPrograms + "\\" + appName;
  const std::string entry = kUninstallList + appName;
  // Windows keeps the user's run-once key; Wine's prefix has none, and
  // setup only opens it.
  HKEY runOnce;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &runOnce, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(runOnce);

  const Snapshot filesBefore = Files();
  const Snapshot registryBefore = Registry();

  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, appName + " Setup", true);
  HWND wizard = flow::WaitForWizard(run);
  ASSERT_TRUE(wizard);
  HWND where = flow::WalkToWherePage(run, wizard);
  ASSERT_TRUE(where);
  EXPECT_EQ(winui::ControlText(where, 1024), installDir);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  ASSERT_TRUE(flow::WaitForPage(wizard, "Install"));
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kFinish));
  flow::Answer(run.process, "Setup Complete", IDOK);
  ASSERT_EQ(winui::WaitForExit(run.process), 0);

  EXPECT_EQ(ReadBytes(installDir + "\\sub\\more.txt"), "more");
  EXPECT_TRUE(Exists(installDir + "\\Uninstal.inf"));
  EXPECT_TRUE(Exists(sharedUninstaller));
  EXPECT_EQ(ReadLink(group + "\\App.LNK").path, installDir + "\\app.exe");
  const std::string uninstallCommand = sharedUninstaller + " " + installDir + "\\uninstal.inf";
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER, entry, "UninstallString"), uninstallCommand);
  const std::string quiet = flow::RegistryText(HKEY_CURRENT_USER, entry, "QuietUninstallString");
  EXPECT_EQ(quiet, sharedUninstaller + " /S " + installDir + "\\uninstal.inf");
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER, entry, "DisplayName"), appName + " - 2.5");
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER, entry, "Publisher"), "Example Software");
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER, entry, "InstallLocation"), installDir);
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER, entry, "DisplayIcon"), installDir + "\\app.exe");
  EXPECT_EQ(flow::RegistryNumber(HKEY_CURRENT_USER, entry, "EstimatedSize"), 1);
  EXPECT_EQ(flow::RegistryNumber(HKEY_CURRENT_USER, entry, "NoModify"), 1);
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "GrpConv"),
            "grpconv -o");

  // Everything written lies in the profile: the install folder, the
  // shared uninstaller and the program group. Nothing of the machine's
  // registry changed, in either view.
  for (const std::string& change : Changes(filesBefore, Files())) {
    const std::string path = change.substr(change.find(' ') + 1);
    EXPECT_TRUE(Below(path, local + "\\Programs") || Below(path, group) || path == group + "\\")
        << change;
  }
  for (const std::string& change : Changes(registryBefore, Registry())) {
    EXPECT_EQ(change.find(" HKLM"), std::string::npos) << change;
  }

  // Installed again over itself, silently: the same folder, one entry.
  winui::Process again = winui::Start(exe, "/S", dir);
  ASSERT_EQ(flow::ExitShowingNothing(again), 0);
  EXPECT_EQ(flow::RegistryText(HKEY_CURRENT_USER, entry, "InstallLocation"), installDir);

  // The registered quiet command removes it all, without a window.
  EXPECT_EQ(RunRegistered(quiet), 0);
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_CURRENT_USER, entry));
  EXPECT_FALSE(Exists(installDir));
  EXPECT_FALSE(Exists(group));

  // Left: the shared uninstaller and the folders made for it; the
  // run-once request, which the system takes at the user's next logon; the
  // list of uninstall entries, which other products share; and the empty
  // settings keys the uninstaller opens to remove their subkeys, as it does
  // for a machine product (registry_test). Wine's own records of the
  // shortcuts it mirrors into its menus and of its system parameters are
  // no part of setup's.
  std::vector<std::string> left = Changes(filesBefore, Files());
  std::vector<std::string> expectedLeft;
  for (const std::string& path :
       {local + "\\Programs\\", local + "\\Programs\\Common\\", sharedUninstaller}) {
    if (!filesBefore.count(path)) expectedLeft.push_back("added " + path);
  }
  EXPECT_EQ(Lines(left), Lines(expectedLeft));
  std::vector<std::string> registryLeft;
  for (const std::string& change : Changes(registryBefore, Registry())) {
    const bool expected =
        change.find("\\CurrentVersion\\RunOnce") != std::string::npos ||
        change == "added HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" ||
        change == "added HKCU\\Software\\Example Software\\" ||
        change == "added HKCU\\Software\\Example Software\\" + appName + "\\" ||
        change.rfind("added HKCU\\Software\\Wine\\", 0) == 0;
    if (!expected) registryLeft.push_back(change);
  }
  EXPECT_EQ(Lines(registryLeft), "");
}

// A DefDir the user cannot write is refused as the Where page refuses any
// such directory: under /S with its exit code, and nothing is written.
TEST(PerUser, SilentRunRefusesADefDirThatCannotBeMade) {
  const std::string dir = TestDir();
  WriteBytes(dir + "\\blocker", "a file where a folder would have to be");
  const std::string exe = BuildProduct(
      dir, ScriptFor("Blocked", "Scope=user\r\nDefDir=" + dir + "\\blocker\\Blocked\r\n"));
  const Snapshot filesBefore = Files();
  const Snapshot registryBefore = Registry();
  winui::Process silent = winui::Start(exe, "/S", dir);
  EXPECT_EQ(flow::ExitShowingNothing(silent), 267);
  EXPECT_EQ(Lines(Changes(filesBefore, Files())), "");
  EXPECT_EQ(Lines(Changes(registryBefore, Registry())), "");
}

// The code page the test prefix runs in (1252) holds no Cyrillic, and a
// user folder named in it is taken whole all the same, through the wide
// calls: an ASCII product installs below it with /S, its log (the script
// turned UTF-16 for it) names every file, and the registered quiet command
// removes it all again.
TEST(PerUser, InstallsIntoUserFoldersTheCodePageCannotName) {
  ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8));
  const std::string dir = TestDir();
  const std::string exe = BuildProduct(dir, ScriptFor("Foreign", "Scope=user\r\n"));
  const std::wstring foreign = L"C:\\vltest\\\x041F\x0440\x043E\x0444\x0438\x043B\x044C \U0001F4E6";
  CreateDirectoryW(foreign.c_str(), nullptr);
  const wchar_t* const keys[] = {
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};
  // Put back afterwards as they were.
  std::vector<BYTE> saved[2];
  DWORD savedType[2] = {};
  for (int i = 0; i < 2; ++i) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keys[i], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    if (RegQueryValueExW(key, L"Local AppData", nullptr, &savedType[i], nullptr, &size) ==
        ERROR_SUCCESS) {
      saved[i].resize(size);
      RegQueryValueExW(key, L"Local AppData", nullptr, &savedType[i], saved[i].data(), &size);
    }
    RegSetValueExW(key, L"Local AppData", 0, i == 0 ? REG_EXPAND_SZ : REG_SZ,
                   reinterpret_cast<const BYTE*>(foreign.c_str()),
                   static_cast<DWORD>((foreign.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  HKEY runOnce;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &runOnce, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(runOnce);

  winui::Process silent = winui::Start(exe, "/S", dir);
  EXPECT_EQ(flow::ExitShowingNothing(silent), 0);
  const std::wstring installDir = foreign + L"\\Programs\\Foreign";
  const std::wstring data = installDir + L"\\sub\\more.txt";
  EXPECT_NE(GetFileAttributesW(data.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::wstring script = installDir + L"\\Uninstal.inf";
  WCHAR logged[MAX_PATH] = L"";
  GetPrivateProfileStringW(L"Uninstall", L"dir", L"", logged, MAX_PATH, script.c_str());
  EXPECT_EQ(std::wstring(logged), installDir);
  EXPECT_NE(GetFileAttributesW((foreign + L"\\Programs\\Common\\Vluninst.exe").c_str()),
            INVALID_FILE_ATTRIBUTES);

  const std::string entry = kUninstallList + "Foreign";
  WCHAR quiet[1024] = L"";
  DWORD size = sizeof quiet - sizeof(WCHAR);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, std::wstring(entry.begin(), entry.end()).c_str(),
                         L"QuietUninstallString", RRF_RT_REG_SZ, nullptr, quiet, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(quiet), foreign + L"\\Programs\\Common\\Vluninst.exe /S " + installDir +
                                     L"\\uninstal.inf");
  winui::Process removal = winui::StartWide(quiet, L"");
  ASSERT_TRUE(removal.handle);
  EXPECT_EQ(flow::ExitShowingNothing(removal), 0);
  EXPECT_EQ(GetFileAttributesW(installDir.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_CURRENT_USER, entry));

  for (int i = 0; i < 2; ++i) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keys[i], 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    if (saved[i].empty()) {
      RegDeleteValueW(key, L"Local AppData");
    } else {
      RegSetValueExW(key, L"Local AppData", 0, savedType[i], saved[i].data(),
                     static_cast<DWORD>(saved[i].size()));
    }
    RegCloseKey(key);
  }
}

}  // namespace
