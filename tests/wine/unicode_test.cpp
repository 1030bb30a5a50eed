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

std::string U8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

void WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << U8(path);
  DWORD done = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(file);
}

std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD done = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(file);
  return bytes;
}

bool ExistsWide(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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
      flow::StartWide(L"\"" + exe + L"\" /S /LOG=\"" + log + L"\" /D=" + installDir, dir);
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

  winui::Process removal = flow::StartWide(quiet, L"");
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
  winui::Process setup = flow::StartWide(L"\"" + exe + L"\" /S /D=" + installDir, dir);
  ASSERT_EQ(flow::ExitShowingNothing(setup), 0);
  ExpectInstalled(installDir);

  const std::wstring entry = Wide(kUninstallList) + kProduct;
  winui::Process removal = flow::StartWide(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"UninstallString"), L"");
  ASSERT_TRUE(removal.handle);
  const std::string question = AnswerWide(removal, L"Uninstall", IDYES);
  EXPECT_NE(question.find(U8(kProduct)), std::string::npos) << question;
  const std::string done = AnswerWide(removal, L"Uninstall", IDOK);
  EXPECT_EQ(done, U8(kProduct) + " has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(removal), 0);
  EXPECT_FALSE(ExistsWide(installDir)) << U8(installDir);
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, entry));
}

// A person installs it through the wizard into a folder typed on the Where
// page: the captions, the licence and the completion message show every
// character, and so do the files.
TEST(Unicode, TheWizardShowsEveryCharacterAndInstallsIntoATypedFolder) {
  const std::wstring dir = Wide(TestDir());
  const std::wstring exe = BuildProduct(dir, ScriptFor("DefDir=C:\\Program Files\\Unused\r\n"));
  const std::wstring installDir = dir + L"\\" + kFolderA + L"\\" + kFolderB + L" \U0001F4E6";
  const std::wstring caption = kProduct + L" Setup";
  winui::Process run = flow::StartWide(L"\"" + exe + L"\"", dir);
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
    return where && where != welcome && GetDlgItem(where, 1024);
  }));
  SetWindowTextW(GetDlgItem(where, 1024), installDir.c_str());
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
  winui::Process removal = flow::StartWide(RegistryWide(HKEY_LOCAL_MACHINE, entry, L"QuietUninstallString"), L"");
  EXPECT_EQ(flow::ExitShowingNothing(removal), 0);
  EXPECT_FALSE(ExistsWide(installDir)) << U8(installDir);
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, entry));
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
  winui::Process silent = flow::StartWide(L"\"" + exe + L"\" /S /D=" + installDir, dir);
  EXPECT_EQ(flow::ExitShowingNothing(silent), 1150);
  winui::Process shown = flow::StartWide(L"\"" + exe + L"\"", dir);
  EXPECT_EQ(flow::Answer(shown, "Setup Error", IDOK),
            "This setup program needs Windows 2000 or later.\nNothing was installed.");
  EXPECT_EQ(winui::WaitForExit(shown), 0);
  EXPECT_FALSE(ExistsWide(installDir));
  EXPECT_FALSE(ExistsWide(dir + L"\\Uninstal.inf"));
  EXPECT_FALSE(KeyExistsWide(HKEY_LOCAL_MACHINE, Wide(kUninstallList) + kProduct));

  // The same name for an ASCII product's setup: it installs.
  const std::wstring plain = dir + L"\\plain";
  CreateDirectoryW(plain.c_str(), nullptr);
  CreateDirectoryW((plain + L"\\prod").c_str(), nullptr);
  CreateDirectoryW((plain + L"\\prod\\files").c_str(), nullptr);
  WriteWide(plain + L"\\prod\\setup.inf", "[Install]\r\nAppName=Plain98\r\nDefDir=C:\\Plain98\r\n");
  WriteWide(plain + L"\\prod\\License.txt", kLicense);
  WriteWide(plain + L"\\prod\\files\\a.txt", "a");
  BuildOptions options;
  options.productDir = fs::path(plain + L"\\prod");
  options.stub = StubPath();
  options.output = fs::path(plain + L"\\Setup.exe");
  std::string error;
  ASSERT_TRUE(BuildSetup(options, &error)) << error;
  winui::Process ascii = flow::StartWide(L"\"" + plain + L"\\Setup.exe\" /S /D=C:\\Plain98", plain);
  EXPECT_EQ(flow::ExitShowingNothing(ascii), 0);
  EXPECT_EQ(ReadWide(L"C:\\Plain98\\a.txt"), "a");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Setup.exe");
}

}  // namespace
