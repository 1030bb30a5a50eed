// The Windows build of the maker's tool, run as a maker runs it: a product
// folder packed with the stub found beside the tool, then listed, checked
// and extracted, with names, bytes, times and attributes as they went in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

// The tool of this test's architecture, with that architecture's stub
// beside it as vlsetup.exe.
std::string ToolPath() { return VL_ARCH_DIR "/vlpack.exe"; }

// What one run of the tool left behind. The code starts as 0xFFFFFFFF, so a tool that could not be
// started matches neither the 0 nor the 1 that the tests expect.
struct ToolRun {
  DWORD code = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

// Runs vlpack.exe in dir with these standard handles, the arguments in
// UTF-8 handed over as the wide command line; its exit code.
DWORD RunTool(const std::string& dir, const std::string& arguments, HANDLE in, HANDLE out, HANDLE err) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring command = Wide("\"" + ToolPath() + "\" " + arguments);
  DWORD code = 0xFFFFFFFF;
  if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, Wide(dir).c_str(),
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return code;
}

// Runs vlpack.exe with its standard output and error in files of dir.
ToolRun Vlpack(const std::string& dir, const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const std::string outPath = dir + "\\stdout.txt", errPath = dir + "\\stderr.txt";
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ToolRun run;
  run.code = RunTool(dir, arguments, GetStdHandle(STD_INPUT_HANDLE), out, err);
  CloseHandle(out);
  CloseHandle(err);
  // The console's text mode ends lines with CR LF; compare lines alone.
  for (auto [path, text] : {std::make_pair(&outPath, &run.out), std::make_pair(&errPath, &run.err)}) {
    for (char c : ReadBytes(*path)) {
      if (c != '\r') *text += c;
    }
  }
  return run;
}

// Sets only the last write time, taken as UTC; the two nulls leave creation and access times
// alone. A failed ASSERT here leaves this helper but not the test that called it.
void SetTime(const std::string& path, const SYSTEMTIME& utc) {
  FILETIME stamp;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &stamp));
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &stamp));
  CloseHandle(file);
}

// Joins the two halves into one count of 100-nanosecond steps, so times can be compared and
// subtracted; one second is 10,000,000.
uint64_t Ticks(const FILETIME& stamp) {
  return (uint64_t(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
}

// Holds no FileNum line: the tool has to add it. The [Copymode] letters follow the payload's
// order, filea for Demo.exe and fileb for Help\Demo.hlp, as the listing below confirms with modes
// 1 and 3.
const char* const kScript =
    "[Install]\r\nDefDir=C:\\Program Files\\Demo\r\nAppName=Demo\r\n"
    "AppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\n\r\n"
    "[Links]\r\nlinka=Demo.exe\r\nlinkfilea=Demo.LNK\r\n\r\n"
    "[Copymode]\r\nfilea=1\r\nfileb=3\r\n";

TEST(VlpackExe, PacksListsChecksAndExtractsAProductFolder) {
  const std::string dir = TestDir();
  const std::string product = dir + "\\prod";
  CreateDirectoryA(product.c_str(), nullptr);
  CreateDirectoryA((product + "\\files").c_str(), nullptr);
  CreateDirectoryA((product + "\\files\\Help").c_str(), nullptr);
  WriteBytes(product + "\\setup.inf", kScript);
  WriteBytes(product + "\\License.txt", kLicense);
  std::string program;
  // Runs through all values from 0 to 250 before repeating, beginning 0, 138, 25. Zero bytes, CR
  // and LF are among them, so a text conversion or a cut at a zero byte would show.
  for (int i = 0; i < 50000; ++i) program += static_cast<char>((i * 7919) % 251);
  WriteBytes(product + "\\files\\Demo.exe", program);
  WriteBytes(product + "\\files\\Help\\Demo.hlp", "help text\r\n");
  // The third number is the day of the week, which the conversion ignores: this is 4 July 2021,
  // 12:00:01.
  SetTime(product + "\\files\\Demo.exe", {2021, 7, 0, 4, 12, 0, 1, 0});
  SetTime(product + "\\files\\Help\\Demo.hlp", {2023, 12, 0, 31, 23, 59, 58, 0});
  // Set last, since a read-only file could no longer be opened for writing its content.
  SetFileAttributesA((product + "\\files\\Help\\Demo.hlp").c_str(), FILE_ATTRIBUTE_READONLY);

  // No --stub: the tool takes the vlsetup.exe that lies beside it.
  ToolRun built = Vlpack(dir, "build prod");
  ASSERT_EQ(built.code, 0u) << built.err;
  // A match at position 0 means the output starts with this text; the rest of the line is left
  // open. The licence and the script do not count among the 2 files.
  EXPECT_EQ(built.out.rfind("prod\\Setup.exe: 2 files, ", 0), 0u) << built.out;
  EXPECT_NE(built.err.find("prod\\files\\Help\\Demo.hlp: warning: is read-only"), std::string::npos)
      << built.err;

  ToolRun listed = Vlpack(dir, "list prod\\Setup.exe");
  ASSERT_EQ(listed.code, 0u) << listed.err;
  EXPECT_NE(listed.out.find("  Demo.exe "), std::string::npos) << listed.out;
  // 12:00:01 less six hours is 06:00:01, and the two-second steps make it 06:00:00. The help
  // file's 23:59:58 has an even second and becomes 17:59:58 without loss.
  EXPECT_NE(listed.out.find("2021-07-04 06:00:00  A     1 overwrite"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("2023-12-31 17:59:58  RA    3 keep"), std::string::npos) << listed.out;

  ToolRun checked = Vlpack(dir, "check prod\\Setup.exe");
  EXPECT_EQ(checked.code, 0u) << checked.err;

  ToolRun extracted = Vlpack(dir, "extract -C out prod\\Setup.exe");
  ASSERT_EQ(extracted.code, 0u) << extracted.err;
  EXPECT_EQ(ReadBytes(dir + "\\out\\Demo.exe"), program);
  EXPECT_EQ(ReadBytes(dir + "\\out\\Help\\Demo.hlp"), "help text\r\n");
  EXPECT_EQ(ReadBytes(dir + "\\out\\License.txt"), kLicense);
  // FileNum directly after the script's last [Install] line shows where the tool put the count of
  // payload files.
  EXPECT_NE(ReadBytes(dir + "\\out\\Uninstal.inf").find("VerNum=1.0\r\nFileNum=2\r\n"),
            std::string::npos);
  // The odd second is lost to the DOS stamp's two-second steps.
  EXPECT_EQ(Ticks(LastWriteTime(dir + "\\out\\Demo.exe")),
            Ticks(LastWriteTime(product + "\\files\\Demo.exe")) - 10000000);
  // An even second survives the round trip, so here the times must be equal to the tick.
  EXPECT_EQ(Ticks(LastWriteTime(dir + "\\out\\Help\\Demo.hlp")),
            Ticks(LastWriteTime(product + "\\files\\Help\\Demo.hlp")));
  EXPECT_EQ(Attributes(dir + "\\out\\Demo.exe"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(Attributes(dir + "\\out\\Help\\Demo.hlp"),
            DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}

TEST(VlpackExe, RefusesABadScriptAndWritesNothing) {
  const std::string dir = TestDir();
  const std::string product = dir + "\\prod";
  CreateDirectoryA(product.c_str(), nullptr);
  CreateDirectoryA((product + "\\files").c_str(), nullptr);
  // The trailing backslash of DefDir is the one thing the tool complains of here.
  WriteBytes(product + "\\setup.inf", "[Install]\r\nDefDir=C:\\Demo\\\r\nAppName=Demo\r\n");
  WriteBytes(product + "\\License.txt", kLicense);
  WriteBytes(product + "\\files\\Demo.exe", "program");

  ToolRun built = Vlpack(dir, "build prod");
  EXPECT_EQ(built.code, 1u);
  // The whole error text is compared, so any further message fails the test. Plain \n matches
  // because Vlpack drops each CR.
  EXPECT_EQ(built.err,
            "vlpack: prod\\setup.inf: [Install] DefDir: ends with a backslash; remove it (setup "
            "appends \\ and each file name)\nvlpack: prod\\Setup.exe: not written\n");
  EXPECT_FALSE(Exists(product + "\\Setup.exe"));
}

// Runs vlpack.exe on a console, as a maker at a command prompt does, and
// reads back what the console shows: every line, and the code page the
// console was left at.
struct ConsoleRun {
  DWORD code = 0xFFFFFFFF;
  std::wstring shown;
  UINT codePageBefore = 0, codePageAfter = 0;
};

ConsoleRun VlpackOnConsole(const std::string& dir, const std::string& arguments) {
  ConsoleRun run;
  // This process's console, made at the first run and kept, its screen
  // cleared for each run: under Wine the console programs that a process
  // starts after it has left a console lose the output files they are
  // handed. AllocConsole points the standard handles at the console: they
  // go back to what they were.
  static const bool attached = [] {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
                 err = GetStdHandle(STD_ERROR_HANDLE);
    // Wine leaves a program started from Unix a console of its own kind,
    // which has no screen to read.
    FreeConsole();
    const bool made = AllocConsole() != 0;
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    return made;
  }();
  if (!attached) return run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return run;
  // Wide enough that no line wraps.
  const COORD size = {400, 200};
  SetConsoleScreenBufferSize(console, size);
  DWORD cleared = 0;
  FillConsoleOutputCharacterW(console, L' ', size.X * size.Y, COORD{0, 0}, &cleared);
  SetConsoleCursorPosition(console, COORD{0, 0});
  run.codePageBefore = GetConsoleOutputCP();
  run.code = RunTool(dir, arguments, nullptr, console, console);
  run.codePageAfter = GetConsoleOutputCP();
  CONSOLE_SCREEN_BUFFER_INFO screen = {};
  GetConsoleScreenBufferInfo(console, &screen);
  for (SHORT row = 0; row <= screen.dwCursorPosition.Y; ++row) {
    std::wstring cells(static_cast<size_t>(screen.dwSize.X), L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(console, &cells[0], static_cast<DWORD>(cells.size()), COORD{0, row}, &got);
    cells.resize(got);
    while (!cells.empty() && cells.back() == L' ') cells.pop_back();
    run.shown += cells + L"\n";
  }
  CloseHandle(console);
  return run;
}

// Greek, Cyrillic, Japanese and U+1F4E6, a surrogate pair in UTF-16, under
// code page 1252, which holds none of them.
const std::wstring kProductDir = L"\u041F\u0440\u043E\u0434\u0443\u043A\u0442 \U0001F4E6";
const std::wstring kFolderA = L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC";
const std::wstring kFolderB = L"\u65E5\u672C\u8A9E";
const std::wstring kDocument = L"\u0420\u0443\u043A\u043E\u0432\u043E\u0434\u0441\u0442\u0432\u043E.txt";
const std::wstring kDeepFile = L"\U0001F4E6 \u30C7\u30FC\u30BF.bin";
const std::wstring kOutputDir = L"\u51FA\u529B";
const std::wstring kSetupName = L"Setup \U0001F4E6.exe";
const std::wstring kExtractDir = L"\u5C55\u958B \u03A9";

}  // namespace

// Names in any script, through the tool's command line, its files, its
// console and its redirected output: the product folder, the setup and the
// folder extracted to are named so on the command line, and every name
// comes out whole, byte for byte under its own name.
TEST(VlpackExe, NamesInAnyScriptFromTheCommandLineToTheConsoleAndBack) {
  const std::string dir = TestDir();
  const std::wstring product = Wide(dir) + L"\\" + kProductDir, files = product + L"\\files";
  const std::wstring document = kFolderA + L"\\" + kDocument;
  const std::wstring deep = kFolderA + L"\\" + kFolderB + L"\\" + kDeepFile;
  const std::string deepBytes = std::string("\x00\xFF\xFE\x01", 4) + Mixed(70000, 7);
  const std::string licence = "\xEF\xBB\xBF" + U8(L"\u041B\u0438\u0446\u0435\u043D\u0437\u0438\u044F \U0001F4E6\r\n");
  for (const std::wstring& folder : {product, files, files + L"\\" + kFolderA,
                                     files + L"\\" + kFolderA + L"\\" + kFolderB,
                                     Wide(dir) + L"\\" + kOutputDir}) {
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << U8(folder);
  }
  WriteWide(product + L"\\setup.inf", "[Install]\r\nDefDir=C:\\" + U8(kFolderB) + "\r\nAppName=" +
                                           U8(kProductDir) + "\r\n");
  WriteWide(product + L"\\License.txt", licence);
  WriteWide(files + L"\\app.exe", "app");
  WriteWide(files + L"\\" + document, U8(kDocument) + "\r\n");
  WriteWide(files + L"\\" + deep, deepBytes);

  const std::string setup = U8(kOutputDir + L"\\" + kSetupName);
  ToolRun built = Vlpack(dir, "build --output \"" + setup + "\" \"" + U8(kProductDir) + "\"");
  ASSERT_EQ(built.code, 0u) << built.err;
  EXPECT_EQ(built.out.rfind(setup + ": 3 files, ", 0), 0u) << built.out;
  EXPECT_EQ(built.err, "");

  // Redirected, the output is UTF-8.
  ToolRun listed = Vlpack(dir, "list \"" + setup + "\"");
  ASSERT_EQ(listed.code, 0u) << listed.err;
  for (const std::wstring& name : {document, deep}) {
    EXPECT_NE(listed.out.find("  " + U8(name) + "  "), std::string::npos) << listed.out;
  }
  // On a console, the same characters, the console's code page as it was.
  for (const char* command : {"list", "check"}) {
    ConsoleRun shown = VlpackOnConsole(dir, std::string(command) + " \"" + setup + "\"");
    EXPECT_EQ(shown.code, 0u) << command << ":\n" << U8(shown.shown);
    EXPECT_EQ(shown.codePageAfter, shown.codePageBefore) << command;
    const std::vector<std::wstring> expected =
        std::string(command) == "list" ? std::vector<std::wstring>{L"  " + document + L"  ", L"  " + deep + L"  "}
                                       : std::vector<std::wstring>{kOutputDir + L"\\" + kSetupName + L": ok: 3 payload files"};
    for (const std::wstring& text : expected) {
      EXPECT_NE(shown.shown.find(text), std::wstring::npos) << command << ":\n" << U8(shown.shown);
    }
  }

  ToolRun extracted = Vlpack(dir, "extract -C \"" + U8(kExtractDir) + "\" \"" + setup + "\"");
  ASSERT_EQ(extracted.code, 0u) << extracted.err;
  const std::wstring out = Wide(dir) + L"\\" + kExtractDir;
  EXPECT_EQ(ReadWide(out + L"\\app.exe"), "app");
  EXPECT_EQ(ReadWide(out + L"\\" + document), U8(kDocument) + "\r\n");
  EXPECT_EQ(ReadWide(out + L"\\" + deep), deepBytes);
  EXPECT_EQ(ReadWide(out + L"\\License.txt"), licence);
  EXPECT_TRUE(ExistsWide(out + L"\\Uninstal.inf"));
}

// A setup packed before names were flagged UTF-8 holds them in the code
// page's bytes, which setup and extract take so: list shows them as the
// characters they are there, here 1252's.
TEST(VlpackExe, ListShowsANameInTheCodePagesBytesAsItsCharacters) {
  const std::string dir = TestDir();
  WriteSetup(dir + "\\Setup.exe", Sealed(SetupImage({{"Uninstal.inf", MinimalScript(1)},
                                                      {"License.txt", kLicense},
                                                      {"Dokument\xE9 \x8Cmega.txt", "text"}})));
  ToolRun listed = Vlpack(dir, "list Setup.exe");
  ASSERT_EQ(listed.code, 0u) << listed.err;
  EXPECT_NE(listed.out.find("  " + U8(L"Dokument\u00E9 \u0152mega.txt") + "  "), std::string::npos)
      << listed.out;
}

TEST(VlpackExe, SetupItBuildsInstalls) {
  const std::string dir = TestDir();
  const std::string product = dir + "\\prod", target = dir + "\\installed";
  CreateDirectoryA(product.c_str(), nullptr);
  CreateDirectoryA((product + "\\files").c_str(), nullptr);
  WriteBytes(product + "\\setup.inf",
             "[Install]\r\nDefDir=" + target + "\r\nAppName=Packed\r\nAppBy=by vlpack.exe\r\n");
  WriteBytes(product + "\\License.txt", kLicense);
  WriteBytes(product + "\\files\\Tool.exe", "MZ packed by the Windows build");
  // The second is even, so the DOS stamp keeps it: 18:30:10 is stored as 12:30:10 and comes back
  // whole.
  SetTime(product + "\\files\\Tool.exe", {2022, 2, 0, 20, 18, 30, 10, 0});
  ASSERT_EQ(Vlpack(dir, "build prod").code, 0u);

  flow::Run run = flow::StartSetup(product + "\\Setup.exe");
  // No directory is passed, so the files must arrive in the DefDir that the tool packed.
  EXPECT_NE(flow::Install(run, "Packed Setup"), "");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(ReadBytes(target + "\\Tool.exe"), "MZ packed by the Windows build");
  // Stored six hours early, set six hours later: the original's time again.
  EXPECT_EQ(Ticks(LastWriteTime(target + "\\Tool.exe")),
            Ticks(LastWriteTime(product + "\\files\\Tool.exe")));
  EXPECT_TRUE(Exists(target + "\\Uninstal.inf"));
}

namespace {

// What tests/sign/signed-setup leaves for this test's stub in
// BUILD/signed/ARCH/.
std::string SignedFile(const std::string& name) {
  const std::string stub = StubPath();
  const size_t at = stub.rfind("stub/");
  if (at == std::string::npos) return stub + ": not in a build tree";
  const std::string arch = stub.substr(at + 5, stub.find('/', at + 5) - at - 5);
  return stub.substr(0, at) + "signed/" + arch + "/" + name;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

// Installs the signed setup at source through the wizard and uninstalls it
// again with the uninstaller it wrote; check looks at that uninstaller
// while the product is installed.
void InstallAndUninstall(const std::string& source, const std::function<void(const std::string&)>& check) {
  ASSERT_TRUE(Exists(source)) << source << " is made by the sign.signed_setup test";
  const std::string dir = TestDir();
  const std::string setup = dir + "\\Setup.exe", target = dir + "\\Signed";
  ASSERT_TRUE(CopyFileA(source.c_str(), setup.c_str(), FALSE));
  flow::Run run = flow::StartSetup(setup);
  EXPECT_NE(flow::Install(run, "Signed Setup", target), "");
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_EQ(ReadBytes(target + "\\Readme.txt"), "read me\r\n");
  EXPECT_EQ(ReadBytes(target + "\\Signed.exe").size(), 200000u);
  check(ReadBytes(flow::WindowsDir() + "\\Vluninst.exe"));

  winui::Process uninstall = flow::StartUninstaller(target + "\\uninstal.inf");
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDYES),
            "Are you sure you want to completely\nremove Signed from your computer?");
  EXPECT_EQ(flow::Answer(uninstall, "Uninstall", IDOK), "Signed has been uninstalled.");
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  EXPECT_FALSE(Exists(target));
}

}  // namespace

// A setup signed after the build (tests/sign/signed-setup signs one per
// stub) installs and uninstalls like any other: the signature appended to
// the file does not disturb setup's reading of its archive. The
// uninstaller it writes is the stub image, well-formed: the setup's
// certificate entry (which would point past its end) and checksum are not
// carried over; it has none and its own right checksum.
TEST(VlpackExe, SignedSetupInstallsAndUninstalls) {
  const std::string signedSetup = ReadBytes(SignedFile("Setup.exe"));
  InstallAndUninstall(SignedFile("Setup.exe"), [&](const std::string& copy) {
    const size_t image = ReadBytes(StubPath()).size();
    ASSERT_EQ(copy.size(), image);
    const size_t pe = Le32(copy, 0x3C), opt = pe + 24;
    const size_t checkSumAt = CheckSumOffset(copy);
    const size_t certEntryAt = opt + (Le32(copy, opt) % 0x10000 == 0x20B ? 112 : 96) + 32;
    EXPECT_NE(Le32(signedSetup, certEntryAt), 0u) << "the setup is not signed";
    EXPECT_EQ(Le32(copy, certEntryAt), 0u);
    EXPECT_EQ(Le32(copy, certEntryAt + 4), 0u);
    EXPECT_EQ(Le32(copy, checkSumAt), PeCheckSum(copy));
    // Else the setup's stub image, byte for byte.
    for (size_t i = 0; i < image; ++i) {
      const bool field = (i >= checkSumAt && i < checkSumAt + 4) || (i >= certEntryAt && i < certEntryAt + 8);
      if (!field && copy[i] != signedSetup[i]) {
        ADD_FAILURE() << "the uninstaller differs from the setup's stub image at offset " << i;
        break;
      }
    }
  });
}

// A setup that the build signed, stub image first: its uninstaller is the
// stub image as the build signed it, byte for byte, signature and all
// (tests/sign/signed-setup verifies that file with osslsigncode), and it
// uninstalls.
TEST(VlpackExe, SetupSignedByTheBuildWritesTheSignedStubAsItsUninstaller) {
  const std::string signedStub = ReadBytes(SignedFile("SignedStub.exe"));
  ASSERT_GT(signedStub.size(), ReadBytes(StubPath()).size());
  InstallAndUninstall(SignedFile("BuiltSigned.exe"), [&](const std::string& copy) {
    EXPECT_TRUE(copy == signedStub) << "the uninstaller (" << copy.size()
                                    << " bytes) is not the signed stub image ("
                                    << signedStub.size() << " bytes)";
  });
}

// Its stub's signature record damaged: a damaged setup, refused before
// anything is written.
TEST(VlpackExe, SetupWhoseStubSignatureRecordIsDamagedIsRefused) {
  const std::string dir = TestDir();
  const std::string setup = dir + "\\Setup.exe", target = dir + "\\Signed";
  ASSERT_TRUE(CopyFileA(SignedFile("DamagedRecord.exe").c_str(), setup.c_str(), FALSE))
      << SignedFile("DamagedRecord.exe") << " is made by the sign.signed_setup test";
  winui::Process run = winui::Start(setup, "/S /D=" + target);
  EXPECT_EQ(winui::WaitForExit(run), 1392);
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
}

namespace {

// A path of the build tree as a Windows program's argument names it: on
// the drive that holds the Unix root, with backslashes.
std::string DrivePath(const std::string& path) {
  std::string windows = path[0] == '/' ? "Z:" + path : path;
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

}  // namespace

// The Windows tool signs through cmd.exe, with the maker's command line:
// here a script that hands back, as signed, the stub image and the setup
// that tests/sign/signed-setup signed natively from the same product. The
// tool checks each against what it packed itself, so they pass only where
// this machine's build packs the same bytes as the native one. A failing
// command stops the build with its status and output, and leaves nothing.
TEST(VlpackExe, SignsWithTheMakersCommandThroughCmd) {
  const std::string dir = TestDir();
  const std::string product = DrivePath(SignedFile("prod"));
  const std::string stub = DrivePath(StubPath());
  WriteBytes(dir + "\\sign.cmd",
             "@echo off\r\n"
             "if exist \"%~dp0stub-signed\" (\r\n"
             "  copy /y /b \"" + DrivePath(SignedFile("BuiltSigned.exe")) + "\" %1 >nul\r\n"
             ") else (\r\n"
             "  copy /y /b \"" + DrivePath(SignedFile("SignedStub.exe")) + "\" %1 >nul\r\n"
             "  echo signed>\"%~dp0stub-signed\"\r\n"
             ")\r\n");
  CreateDirectoryA((dir + "\\out").c_str(), nullptr);
  ToolRun built = Vlpack(dir, "build --stub \"" + stub + "\" --output out\\Setup.exe --sign \"" +
                                  dir + "\\sign.cmd {file}\" \"" + product + "\"");
  ASSERT_EQ(built.code, 0u) << built.err;
  EXPECT_TRUE(ReadBytes(dir + "\\out\\Setup.exe") == ReadBytes(SignedFile("BuiltSigned.exe")));
  EXPECT_EQ(Vlpack(dir, "check out\\Setup.exe").code, 0u);

  DeleteFileA((dir + "\\out\\Setup.exe").c_str());
  ToolRun failed = Vlpack(dir, "build --stub \"" + stub +
                                   "\" --output out\\Setup.exe --sign \"echo no token & exit 3 & rem {file}\" \"" +
                                   product + "\"");
  EXPECT_EQ(failed.code, 1u);
  EXPECT_EQ(failed.err,
            "vlpack: out\\Setup.exe: the signing command ended with exit status 3 on the stub "
            "image; its output:\n  no token \nvlpack: out\\Setup.exe: not written\n");
  EXPECT_TRUE(fixture::Listing(dir + "\\out").empty());
}
