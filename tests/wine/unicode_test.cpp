// Setups named in any script, under a code page (1252) that holds none of
// them: a product, its folders, files, shortcuts and licence in Greek,
// Cyrillic, Japanese and an emoji outside the Basic Multilingual Plane,
// packed by the maker's library from UTF-8, installed and removed again
// with every character kept. Paths are handled here in UTF-16 throughout,
// so that the test never goes through the code page itself.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "src/wizard/ids.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"
#include "tools/vlpack/pack/build.h"

using namespace fixture;

namespace {

// Greek, Cyrillic, Japanese, and U+1F4E6 (a surrogate pair in UTF-16).
const std::wstring kProduct = L"\u0394\u03AD\u03BB\u03C4\u03B1 \u0424\u043E\u0442\u043E "
                              L"\u65E5\u672C\u8A9E \U0001F4E6";
const std::wstring kFolderA = L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC";
const std::wstring kFolderB = L"\u65E5\u672C\u8A9E";
const std::wstring kDocument = L"\u0420\u0443\u043A\u043E\u0432\u043E\u0434\u0441\u0442\u0432\u043E.txt";
const std::wstring kDeepFile = L"\U0001F4E6 \u30C7\u30FC\u30BF.bin";
const std::wstring kLinkFile = L"\u0424\u043E\u0442\u043E \U0001F4E6.LNK";
const std::wstring kLicence = L"\u041B\u0438\u0446\u0435\u043D\u0437\u0438\u044F \u2014 "
                              L"\u65E5\u672C\u8A9E \U0001F4E6\r\n\u0394\u03AD\u03BB\u03C4\u03B1\r\n";
const std::string kUninstallList = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::wstring RegistryWide(HKEY hive, const std::wstring& key, const std::wstring& name) {
  WCHAR value[2048] = {};
  DWORD size = sizeof value - sizeof(WCHAR);
  if (RegGetValueW(hive, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return L"<missing>";
  }
  return value;
}

bool KeyExistsWide(HKEY hive, const std::wstring& key) {
  HKEY opened;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

struct WideLink {
  bool loaded = false;
  std::wstring path, description;
};

WideLink ReadWideLink(const std::wstring& file) {
  WideLink link;
  CoInitialize(nullptr);
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell)))) {
    return link;
  }
  IPersistFile* persist = nullptr;
  shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  if (persist && SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
    link.loaded = true;
    // The target as the shell opens it: from the link's item list (Wine
    // keeps the path text of a link in the code page).
    WCHAR text[1024] = {};
    PIDLIST_ABSOLUTE list = nullptr;
    if (SUCCEEDED(shell->GetIDList(&list)) && list) {
      SHGetPathFromIDListW(list, text);
      CoTaskMemFree(list);
    }
    link.path = text;
    text[0] = 0;
    shell->GetDescription(text, 1024);
    link.description = text;
  }
  if (persist) persist->Release();
  shell->Release();
  return link;
}

// A window's or control's text in UTF-16, asked of the window itself (an
// edit control of another process keeps its text from GetWindowText).
std::string WideText(HWND window) {
  WCHAR text[2048] = {};
  DWORD_PTR ignored;
  SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      5000, &ignored);
  return U8(text);
}

// Waits for a message box with the caption; returns its text, read in
// UTF-16, and presses the button.
std::string AnswerWide(const winui::Process& process, const std::wstring& caption, int button) {
  HWND box = winui::WaitForWindow(process, [&](HWND window) {
    return winui::ClassName(window) == "#32770" && WideText(window) == U8(caption);
  });
  if (!box) {
    ADD_FAILURE() << "no message box \"" << U8(caption) << "\"";
    return "";
  }
  const std::string text = WideText(GetDlgItem(box, 0xFFFF));
  winui::PressButton(box, button);
  winui::WaitUntil([&] { return !IsWindow(box); });
  return text;
}

std::string ScriptFor(const std::string& scopeLines) {
  return "[Install]\r\n" + scopeLines + "AppName=" + U8(kProduct) +
         "\r\nAppBy=" + U8(L"\u0441\u0442\u0443\u0434\u0438\u044F \u65E5\u672C") +
         "\r\nCompReg=Example Software\r\nVerNum=2.5\r\n[Links]\r\nlinka=" + U8(kFolderA) + "\\" +
         U8(kDocument) + "\r\nlinkfilea=" + U8(kLinkFile) + "\r\n";
}

// Setup.exe in dir, packed by the maker's library from a product folder
// whose names and texts are UTF-8 (the licence with its byte-order mark,
// the script without).
std::wstring BuildProduct(const std::wstring& dir, const std::string& script) {
  const std::wstring product = dir + L"\\prod";
  const std::wstring files = product + L"\\files";
  CreateDirectoryW(product.c_str(), nullptr);
  CreateDirectoryW(files.c_str(), nullptr);
  CreateDirectoryW((files + L"\\" + kFolderA).c_str(), nullptr);
  CreateDirectoryW((files + L"\\" + kFolderA + L"\\" + kFolderB).c_str(), nullptr);
  WriteWide(product + L"\\setup.inf", script);
  WriteWide(product + L"\\License.txt", "\xEF\xBB\xBF" + U8(kLicence));
  WriteWide(files + L"\\app.exe", "app");
  WriteWide(files + L"\\" + kFolderA + L"\\" + kDocument, U8(kDocument) + "\r\n");
  WriteWide(files + L"\\" + kFolderA + L"\\" + kFolderB + L"\\" + kDeepFile,
            std::string("\x00\xFF\xFE\x01", 4) + Mixed(70000, 7));
  BuildOptions options;
  options.productDir = fs::path(product);
  options.stub = StubPath();
  options.output = fs::path(dir + L"\\Setup.exe");
  std::string error;
  EXPECT_TRUE(BuildSetup(options, &error)) << error;
  return dir + L"\\Setup.exe";
}

// Setup.exe in dir, packed from a product folder of one file.
std::wstring BuildOneFileProduct(const std::wstring& dir, const std::string& script,
                                 const std::string& licence, const std::wstring& file,
                                 const std::string& bytes) {
  CreateDirectoryW(dir.c_str(), nullptr);
  CreateDirectoryW((dir + L"\\prod").c_str(), nullptr);
  CreateDirectoryW((dir + L"\\prod\\files").c_str(), nullptr);
  WriteWide(dir + L"\\prod\\setup.inf", script);
  WriteWide(dir + L"\\prod\\License.txt", licence);
  WriteWide(dir + L"\\prod\\files\\" + file, bytes);
  BuildOptions options;
  options.productDir = fs::path(dir + L"\\prod");
  options.stub = StubPath();
  options.output = fs::path(dir + L"\\Setup.exe");
  std::string error;
  EXPECT_TRUE(BuildSetup(options, &error)) << error;
  return dir + L"\\Setup.exe";
}

// Every payload file under its own name, byte for byte.
void ExpectInstalled(const std::wstring& installDir) {
  EXPECT_EQ(ReadWide(installDir + L"\\app.exe"), "app");
  EXPECT_EQ(ReadWide(installDir + L"\\" + kFolderA + L"\\" + kDocument), U8(kDocument) + "\r\n");
  EXPECT_EQ(ReadWide(installDir + L"\\" + kFolderA + L"\\" + kFolderB + L"\\" + kDeepFile),
            std::string("\x00\xFF\xFE\x01", 4) + Mixed(70000, 7));
  EXPECT_EQ(ReadWide(installDir + L"\\License.txt"), "\xEF\xBB\xBF" + U8(kLicence));
}

// The uninstall log as the profile functions read it back: every path
// whole.
std::vector<std::wstring> WideLog(const std::wstring& script) {
  std::vector<WCHAR> buffer(65536);
  DWORD n = GetPrivateProfileSectionW(L"Uninstall", buffer.data(), static_cast<DWORD>(buffer.size()),
                                      script.c_str());
  std::vector<std::wstring> lines;
  for (DWORD at = 0; at < n;) {
    std::wstring line(buffer.data() + at);
    at += static_cast<DWORD>(line.size()) + 1;
    lines.push_back(line);
  }
  return lines;
}

bool Logs(const std::vector<std::wstring>& log, const std::wstring& path) {
  for (const std::wstring& line : log) {
    size_t equals = line.find(L'=');
    if (equals != std::wstring::npos && _wcsicmp(line.c_str() + equals + 1, path.c_str()) == 0) {
      return true;
    }
  }
  return false;
}

std::wstring CommonPrograms() {
  WCHAR folder[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

// /S /D= into a folder named in three scripts: every file under its own
// name, the uninstall entry, the shortcut and both logs keep every
// character; the registered quiet command removes it all again.
TEST(Unicode, SilentInstallKeepsEveryCharacterAndTheQuietUninstallRemovesIt) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring exe = BuildProduct(dir, ScriptFor("DefDir=C:\\Program Files\\Unused\r\n"));
  const std::wstring installDir = dir + L"\\\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B\\" +
                                  kFolderB + L" \U0001F4E6";
  const std::wstring log = dir + L"\\\u0436\u0443\u0440\u043D\u0430\u043B.log";
  winui::Process setup =
      winui::StartWide(L"\"" + exe + L"\" /S /LOG=\"" + log + L"\" /D=" + installDir, dir);
  ASSERT_TRUE(setup.handle) << setup.startError;
  ASSERT_EQ(flow::ExitShowingNothing(setup), 0) << ReadWide(log);

  ExpectInstalled(installDir);
  const std::wstring script = installDir + L"\\Uninstal.inf";
  // Kept in UTF-16 after its mark, as vlpack packed it.
  EXPECT_EQ(ReadWide(script).substr(0, 2), "\xFF\xFE");
  const std::vector<std::wstring> logged = WideLog(script);
  for (const std::wstring& path :
       {installDir + L"\\app.exe", installDir + L"\\" + kFolderA + L"\\" + kDocument,
        installDir + L"\\" + kFolderA + L"\\" + kFolderB + L"\\" + kDeepFile,
        installDir + L"\\License.txt", script}) {
    EXPECT_TRUE(Logs(logged, path)) << U8(path);
  }

  const std::wstring entry = Wide(kUninstallList) + kProduct;
  EXPECT_EQ(U8(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"DisplayName")), U8(kProduct + L" - 2.5"));
  EXPECT_EQ(U8(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"InstallLocation")), U8(installDir));
  const std::wstring uninstaller = Wide(flow::WindowsDir()) + L"\\Vluninst.exe";
  const std::wstring quiet = RegistryWide(HKEY_LOCAL_MACHINE, entry, L"QuietUninstallString");
  EXPECT_EQ(U8(quiet), U8(uninstaller + L" /S " + installDir + L"\\uninstal.inf"));
  EXPECT_EQ(U8(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"UninstallString")),
            U8(uninstaller + L" " + installDir + L"\\uninstal.inf"));
  EXPECT_EQ(U8(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"DisplayIcon")),
            U8(installDir + L"\\" + kFolderA + L"\\" + kDocument));

  const std::wstring group = CommonPrograms() + L"\\" + kProduct;
  const WideLink link = ReadWideLink(group + L"\\" + kLinkFile);
  EXPECT_TRUE(link.loaded);
  EXPECT_EQ(U8(link.path), U8(installDir + L"\\" + kFolderA + L"\\" + kDocument));
  EXPECT_EQ(U8(link.description), U8(kLinkFile.substr(0, kLinkFile.size() - 4)));
  EXPECT_TRUE(Logs(logged, group + L"\\" + kLinkFile));

  // The step log: UTF-8 after its mark, naming the files as they are.
  const std::string steps = ReadWide(log);
  EXPECT_EQ(steps.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(steps.find(U8(installDir + L"\\" + kFolderA + L"\\" + kFolderB + L"\\" + kDeepFile)),
            std::string::npos)
      << steps;

  winui::Process removal = winui::StartWide(quiet, L"");
  ASSERT_TRUE(removal.handle) << removal.startError;
  EXPECT_EQ(flow::ExitShowingNothing(removal), 0);
  EXPECT_FALSE(ExistsWide(installDir)) << U8(installDir);
  EXPECT_FALSE(ExistsWide(group)) << U8(group);
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, entry));
}

// The uninstaller run by a person, from the registered command: asked,
// answered, and everything the log names is gone.
TEST(Unicode, InteractiveUninstallRemovesEveryNamedFile) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring exe = BuildProduct(dir, ScriptFor("DefDir=C:\\Program Files\\Unused\r\n"));
  const std::wstring installDir = dir + L"\\" + kFolderA + L" " + kFolderB;
  winui::Process setup = winui::StartWide(L"\"" + exe + L"\" /S /D=" + installDir, dir);
  ASSERT_EQ(flow::ExitShowingNothing(setup), 0);
  ExpectInstalled(installDir);

  const std::wstring entry = Wide(kUninstallList) + kProduct;
  winui::Process removal = winui::StartWide(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"UninstallString"), L"");
  ASSERT_TRUE(removal.handle);
  const std::string question = AnswerWide(removal, L"Uninstall", IDYES);
  EXPECT_NE(question.find(U8(kProduct)), std::string::npos) << question;
  const std::string done = AnswerWide(removal, L"Uninstall", IDOK);
  EXPECT_EQ(done, U8(kProduct) + " has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(removal), 0);
  EXPECT_FALSE(ExistsWide(installDir)) << U8(installDir);
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, entry));
}

// Chooses folder, a folder of the current one, in the directory chooser
// as a person does: Browse, a double click on it in the folder list, OK.
// Returns the path the chooser's path text showed, read in UTF-16.
std::wstring ChooseFolder(const winui::Process& run, HWND where, const std::wstring& folder) {
  winui::PressButton(where, IDC_BROWSE);
  HWND chooser = winui::WaitForDialog(run, "Select directory");
  if (!chooser) {
    ADD_FAILURE() << "no chooser shown";
    return L"";
  }
  const int kPathText = 1088, kFolderList = 1121;
  HWND list = GetDlgItem(chooser, kFolderList);
  const std::wstring item = L"[" + folder + L"]";
  LRESULT index = -1;
  winui::WaitUntil([&] {
    for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n && index < 0; ++i) {
      WCHAR text[MAX_PATH] = {};
      if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < MAX_PATH) {
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      }
      if (item == text) index = i;
    }
    return index >= 0;
  });
  if (index < 0) {
    ADD_FAILURE() << U8(item) << " is not in the folder list";
    return L"";
  }
  SendMessageW(list, LB_SETCURSEL, index, 0);
  PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(kFolderList, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
  std::string shown;
  winui::WaitUntil([&] {
    shown = WideText(GetDlgItem(chooser, kPathText));
    return !shown.empty();
  });
  winui::PressButton(chooser, IDOK);
  EXPECT_TRUE(winui::WaitUntil([&] { return !IsWindow(chooser); })) << "the chooser stayed";
  return Wide(shown);
}

// How the person on the Where page names the install folder.
enum class Given { kTyped, kChosen };

// A person installs it through the wizard into a folder typed on the Where
// page, or chosen in the directory chooser (one in the folder setup was
// started from): the captions, the licence and the completion message show
// every character, and so do the files.
void InstallThroughTheWizard(Given given) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring exe = BuildProduct(dir, ScriptFor("DefDir=C:\\Program Files\\Unused\r\n"));
  std::wstring installDir = given == Given::kTyped
                                ? dir + L"\\" + kFolderA + L"\\" + kFolderB + L" \U0001F4E6"
                                : dir + L"\\" + kFolderB + L" \U0001F4E6";
  if (given == Given::kChosen) CreateDirectoryW(installDir.c_str(), nullptr);
  const std::wstring caption = kProduct + L" Setup";
  winui::Process run = winui::StartWide(L"\"" + exe + L"\"", dir);
  ASSERT_TRUE(run.handle);
  const std::string question = AnswerWide(run, caption, IDYES);
  EXPECT_NE(question.find("If you have a previous version of " + U8(kProduct) + " running"),
            std::string::npos)
      << question;
  HWND wizard = winui::WaitForWindow(run, [](HWND w) { return winui::IsWizard(w); });
  ASSERT_TRUE(wizard);
  HWND welcome = winui::CurrentPage(wizard);
  ASSERT_TRUE(welcome);
  std::string welcomeTexts;
  for (HWND child = GetWindow(welcome, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    welcomeTexts += WideText(child) + "\n";
  }
  EXPECT_NE(welcomeTexts.find("Welcome to " + U8(caption)), std::string::npos) << welcomeTexts;
  ASSERT_TRUE(winui::WaitUntil([&] { return winui::PressWizardButton(wizard, winui::WizardButton::kNext); }));
  HWND licence = winui::WaitForWindow(run, [](HWND w) { return GetDlgItem(w, 1010) != nullptr; });
  ASSERT_TRUE(licence);
  winui::WaitUntil([&] { return !WideText(GetDlgItem(licence, 1010)).empty(); });
  EXPECT_EQ(WideText(GetDlgItem(licence, 1010)), U8(kLicence));
  winui::PressButton(licence, 101);
  HWND where = nullptr;
  ASSERT_TRUE(winui::WaitUntil([&] {
    where = winui::CurrentPage(wizard);
    return where && where != welcome && GetDlgItem(where, IDC_INSTALL_DIR);
  }));
  if (given == Given::kTyped) {
    SetWindowTextW(GetDlgItem(where, IDC_INSTALL_DIR), installDir.c_str());
  } else {
    // The chooser names the folder as the file system spells it.
    const std::wstring chosen = ChooseFolder(run, where, kFolderB + L" \U0001F4E6");
    ASSERT_EQ(_wcsicmp(chosen.c_str(), installDir.c_str()), 0) << U8(chosen);
    installDir = chosen;
    EXPECT_EQ(WideText(GetDlgItem(where, IDC_INSTALL_DIR)), U8(installDir));
  }
  ASSERT_TRUE(winui::WaitUntil([&] { return winui::PressWizardButton(wizard, winui::WizardButton::kNext); }));
  // Each page shows its buttons by a posted request: pressed once they
  // are there.
  ASSERT_TRUE(winui::WaitUntil([&] { return winui::CurrentPage(wizard) != where; }));
  ASSERT_TRUE(winui::WaitUntil([&] { return winui::PressWizardButton(wizard, winui::WizardButton::kFinish); }));
  const std::string completion = AnswerWide(run, L"Setup Complete", IDOK);
  EXPECT_EQ(completion.rfind(U8(kProduct) + " Setup is complete.", 0), 0u) << completion;
  EXPECT_EQ(winui::WaitForExit(run), 0);
  ExpectInstalled(installDir);
  const std::wstring entry = Wide(kUninstallList) + kProduct;
  EXPECT_EQ(U8(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"InstallLocation")), U8(installDir));
  winui::Process removal = winui::StartWide(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"QuietUninstallString"), L"");
  EXPECT_EQ(flow::ExitShowingNothing(removal), 0);
  EXPECT_FALSE(ExistsWide(installDir)) << U8(installDir);
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, entry));
}

TEST(Unicode, TheWizardShowsEveryCharacterAndInstallsIntoATypedFolder) {
  InstallThroughTheWizard(Given::kTyped);
}

TEST(Unicode, AChosenFolderInstalls) {
  InstallThroughTheWizard(Given::kChosen);
}

// A folder below dir whose whole path counts exactly units UTF-16 units,
// of filler characters (a pair counts two) after one of each script.
std::wstring PathOfUnits(const std::wstring& dir, size_t units, const std::wstring& filler) {
  std::wstring path = dir + L"\\\u0394\u0416\u65E5\U0001F4E6";
  while (path.size() + filler.size() <= units) path += filler;
  while (path.size() < units) path += L'a';
  return path;
}

// The limits count characters as UTF-16 counts them, not bytes: the
// longest install directory (242, so that its script's path holds 255)
// and the longest path of a payload file (255) install in any script;
// one character more is refused under /S with the exit code of a refused
// directory, the directory before anything is written, the file before it
// is.
TEST(Unicode, PathsAtTheirLimitInCharactersInstallAndOneMoreIsRefused) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring deepExe = BuildProduct(dir, ScriptFor("DefDir=C:\\Program Files\\Unused\r\n"));
  // The payload file of the longest path below the install directory.
  const std::wstring deep = L"\\" + kFolderA + L"\\" + kDocument;
  // A product of one file, whose path stays short of 255 below the
  // longest directory.
  const std::wstring flatFile = L"\\\u0416.txt";
  const std::wstring flatExe = BuildOneFileProduct(
      dir + L"\\flat", "[Install]\r\nAppName=" + U8(kProduct) + "\r\nDefDir=C:\\Unused\r\n",
      "\xEF\xBB\xBF" + U8(kLicence), flatFile.substr(1), "flat");
  const struct {
    const char* what;
    bool deep;     // the product of that file, else the flat one
    size_t units;  // of the install directory
    std::wstring filler;
    long exitCode;
  } cases[] = {
      {"a directory of 242 Cyrillic characters", false, 242, L"\u0416", 0},
      {"a directory of 242 units of surrogate pairs", false, 242, L"\U0001F4E6", 0},
      {"a directory of 243 Japanese characters", false, 243, L"\u65E5", 267},
      {"a directory of 259 characters", false, 259, L"\u0416", 267},
      {"a file path of 255 characters", true, 255 - deep.size(), L"\u65E5", 0},
      {"a file path of 256 characters", true, 256 - deep.size(), L"\u65E5", 267},
  };
  const std::wstring entry = Wide(kUninstallList) + kProduct;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring installDir = PathOfUnits(dir, c.units, c.filler);
    ASSERT_EQ(installDir.size(), c.units);
    const std::wstring file = installDir + (c.deep ? deep : flatFile);
    const std::wstring log = dir + L"\\steps.log";
    winui::Process setup = winui::StartWide(
        L"\"" + (c.deep ? deepExe : flatExe) + L"\" /S /LOG=" + log + L" /D=" + installDir, dir);
    ASSERT_TRUE(setup.handle) << setup.startError;
    EXPECT_EQ(flow::ExitShowingNothing(setup), c.exitCode) << ReadWide(log);
    if (c.exitCode) {
      EXPECT_FALSE(ExistsWide(file));
      EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, entry));
      continue;
    }
    if (c.deep) ExpectInstalled(installDir);
    EXPECT_EQ(ReadWide(installDir + flatFile), c.deep ? "<missing>" : "flat");
    EXPECT_EQ(U8(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"InstallLocation")), U8(installDir));
    const std::vector<std::wstring> logged = WideLog(installDir + L"\\Uninstal.inf");
    EXPECT_TRUE(Logs(logged, file));
    EXPECT_TRUE(Logs(logged, installDir + L"\\Uninstal.inf"));
    winui::Process removal =
        winui::StartWide(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"QuietUninstallString"), L"");
    EXPECT_EQ(flow::ExitShowingNothing(removal), 0);
    EXPECT_FALSE(ExistsWide(installDir)) << U8(installDir);
  }
}

// A name flagged UTF-8 that is not UTF-8 is a damaged setup: refused with its exit code
// before the first payload file is written.
TEST(Unicode, AFlaggedNameThatDoesNotDecodeIsDamage) {
  const std::string dir = TestDir();
  const struct {
    const char* name;
    uint32_t methods;
  } cases[] = {{"a\xFF.txt", kSealUnicode}, {"a\xC3\x28.txt", kSealUnicode},
               {"\xED\xA0\x80.txt", kSealUnicode}};
  for (const auto& c : cases) {
    Entry good{"good.txt", "good"};
    Entry bad{c.name, "bad"};
    bad.attributes = 0x20 | kDosUtf8Name;
    const std::string exe =
        WriteSetup(dir + "\\Setup.exe", Sealed(SetupImage({{"", MinimalScript(2)}, {"", kLicense},
                                                             good, bad}),
                                                 c.methods));
    const std::string target = dir + "\\out";
    winui::Process run = winui::Start(exe, "/S /D=" + target, dir);
    EXPECT_EQ(flow::ExitShowingNothing(run), 1392) << c.name;
    EXPECT_FALSE(Exists(target + "\\good.txt")) << c.name;
    RemoveTree(target);
  }
}

// An ASCII product packs to the archive it always did: the names keep
// their bytes and flags, the script its text, the seal no Unicode bit.
TEST(Unicode, AnAsciiProductCarriesNoUnicode) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring product = dir + L"\\prod";
  CreateDirectoryW(product.c_str(), nullptr);
  CreateDirectoryW((product + L"\\files").c_str(), nullptr);
  const std::string script = "[Install]\r\nAppName=Plain\r\nDefDir=C:\\Plain\r\n";
  WriteWide(product + L"\\setup.inf", script);
  WriteWide(product + L"\\License.txt", kLicense);
  WriteWide(product + L"\\files\\a.txt", "a");
  BuildOptions options;
  options.productDir = fs::path(product);
  options.stub = StubPath();
  std::string error;
  ASSERT_TRUE(BuildSetup(options, &error)) << error;
  const std::string image = ReadWide(product + L"\\Setup.exe");
  const std::string archive = image.substr(StubLength());
  // The script's text follows its entry's fixed fields in an LZHUF or zstd
  // stream, so its bytes are looked for in the stub's seal only.
  EXPECT_EQ(archive.find("\xFF\xFE"), std::string::npos);
  const size_t seal = image.find("VLSEAL\x1A\x01");
  ASSERT_NE(seal, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(image[seal + 20]) & 0x80, 0);
}

// Setup started as Windows 98 sees it: a setup that carries Unicode
// refuses, with its message and under /S its exit code, before it writes
// anything; an ASCII setup installs as ever.
TEST(Unicode, WindowsNinetyEightRefusesAUnicodeSetupAndInstallsAnAsciiOne) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring exe = BuildProduct(dir, ScriptFor("DefDir=C:\\Program Files\\Unused\r\n"));
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Setup.exe", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"win98"),
                 sizeof L"win98");
  RegCloseKey(key);

  const std::wstring installDir = dir + L"\\" + kFolderB;
  winui::Process silent = winui::StartWide(L"\"" + exe + L"\" /S /D=" + installDir, dir);
  EXPECT_EQ(flow::ExitShowingNothing(silent), 1150);
  winui::Process shown = winui::StartWide(L"\"" + exe + L"\"", dir);
  EXPECT_EQ(flow::Answer(shown, "Setup Error", IDOK),
            "This setup program needs Windows 2000 or later.\nNothing was installed.");
  EXPECT_EQ(winui::WaitForExit(shown), 0);
  EXPECT_FALSE(ExistsWide(installDir));
  EXPECT_FALSE(ExistsWide(dir + L"\\Uninstal.inf"));
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, Wide(kUninstallList) + kProduct));

  // The same name for an ASCII product's setup: it installs.
  const std::wstring plain = dir + L"\\plain";
  const std::wstring plainExe = BuildOneFileProduct(
      plain, "[Install]\r\nAppName=Plain98\r\nDefDir=C:\\Plain98\r\n", kLicense, L"a.txt", "a");
  winui::Process ascii = winui::StartWide(L"\"" + plainExe + L"\" /S /D=C:\\Plain98", plain);
  EXPECT_EQ(flow::ExitShowingNothing(ascii), 0);
  EXPECT_EQ(ReadWide(L"C:\\Plain98\\a.txt"), "a");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Setup.exe");
}

}  // namespace
