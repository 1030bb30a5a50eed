// Bad setups and bad uninstaller inputs, run as a person meets them: each
// case shows its message (or its clear refusal), ends with exit code 0 and
// leaves the disk as it says. Damaged script and licence entries are in
// extract_test (entry size 0, below the fixed fields, past the end, cut
// header, 0xFFFFFFFF, no payload, no licence); FileNum beyond the archive,
// an empty command line, a script that does not exist and a gap in the log
// are in install_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "src/format/entry.h"
#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;
using bad::Message;

namespace {

// Program groups go inside the Windows directory, where bad::GroupFolder
// looks.
::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kName[] = "Shaky";

const Message kSetupError = {"Setup Error", "Setup Error!"};

// Where one case's setup program and its install directory lie.
struct Place {
  std::string dir;     // the setup program's folder
  std::string target;  // DefDir, taken as it stands in the wizard
};

// The image of a setup program whose first payload entry is given as
// bytes, after a script for FileNum payload files.
std::string ImageWithPayloadBytes(const Place& at, const std::string& fileNum,
                                  const std::string& payload) {
  return SetupImage({{"Uninstal.inf", bad::Script(kName, at.target, fileNum)},
                     {"License.txt", kLicense}}) +
         payload;
}

// The image with its first payload entry's size field overwritten.
std::string WithPayloadSize(const Place& at, uint32_t size) {
  std::string image = ImageWithPayloadBytes(at, "1", EncodeEntry({"a.txt", "payload"}));
  const size_t offset = image.size() - EncodeEntry({"a.txt", "payload"}).size();
  uint8_t field[4];
  WriteLe32(field, size);
  image.replace(offset + kEntrySizeOffset, 4, reinterpret_cast<char*>(field), 4);
  return image;
}

std::vector<Entry> NumberedFiles(int count) {
  std::vector<Entry> files;
  for (int i = 1; i <= count; ++i) files.push_back({"f" + std::to_string(i) + ".txt", "x"});
  return files;
}

std::string Image(const Place& at, const std::string& fileNum, const std::vector<Entry>& payload,
                  const std::string& more = "") {
  std::vector<Entry> entries = {{"Uninstal.inf", bad::Script(kName, at.target, fileNum, more)},
                                {"License.txt", kLicense}};
  entries.insert(entries.end(), payload.begin(), payload.end());
  return SetupImage(entries);
}

std::string LogValue(const std::string& script, const std::string& key) {
  char value[300] = {};
  GetPrivateProfileStringA("Uninstall", key.c_str(), "", value, sizeof value, script.c_str());
  return value;
}

// Setup stopped after the wizard: what it did so far stays beside the
// program, and nothing is registered.
void ExpectStoppedAfterWizard(const Place& at) {
  EXPECT_TRUE(Exists(at.dir + "\\Uninstal.inf"));
  EXPECT_TRUE(Exists(at.dir + "\\License.txt"));
  EXPECT_FALSE(Exists(bad::GroupFolder(kName)));
  EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallList) + kName));
}

// Setup ended before the wizard: its script and licence are gone again.
void ExpectAbandoned(const Place& at) {
  EXPECT_FALSE(Exists(at.dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(at.dir + "\\License.txt"));
  EXPECT_FALSE(Exists(at.target));
}

// target\a.txt holding "old": read-only, or (attributes 0) held open
// without sharing for the run.
HANDLE FileInTheWay(const Place& at, DWORD attributes) {
  const std::string path = at.target + "\\a.txt";
  CreateDirectoryA(at.target.c_str(), nullptr);
  WriteBytes(path, "old");
  if (attributes) {
    SetFileAttributesA(path.c_str(), attributes);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

struct BadSetupCase {
  const char* label;
  std::function<std::string(const Place&)> image;
  bool reachesWizard;  // Yes to the question, then the wizard walked
  std::vector<Message> messages;
  std::function<void(const Place&)> check;
  // Puts something in the way; may return a handle held open for the run.
  std::function<HANDLE(const Place&)> before = nullptr;
};

void PrintTo(const BadSetupCase& c, std::ostream* out) { *out << c.label; }

class BadSetup : public ::testing::TestWithParam<BadSetupCase> {};

TEST_P(BadSetup, ShowsItsMessagesAndEndsCleanly) {
  const BadSetupCase& c = GetParam();
  Place at;
  at.dir = TestDir();
  at.target = at.dir + "\\target";
  // Every case installs the same product; earlier cases' traces go first.
  bad::RemoveProduct(kName);
  WriteSetup(at.dir + "\\Setup.exe", c.image(at));
  HANDLE held = c.before ? c.before(at) : INVALID_HANDLE_VALUE;
  flow::Run run = flow::StartSetup(at.dir + "\\Setup.exe");
  if (c.reachesWizard) {
    flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
    ASSERT_TRUE(flow::WalkWizard(run)) << c.label;
  }
  bad::ExpectMessagesThenExit(run.process, c.messages);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  c.check(at);
  // Nothing lands beside the install directory.
  EXPECT_FALSE(Exists(at.dir + "\\evil.txt"));
}

std::string Garbage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSetup,
    ::testing::Values(
        BadSetupCase{"payload entry size 0", [](const Place& at) { return WithPayloadSize(at, 0); },
                     true, {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target + "\\a.txt"));
                       ExpectStoppedAfterWizard(at);
                     }},
        BadSetupCase{"payload entry smaller than its fixed fields",
                     [](const Place& at) { return WithPayloadSize(at, 17); }, true,
                     {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) { ExpectStoppedAfterWizard(at); }},
        BadSetupCase{"payload entry past the end of the file",
                     [](const Place& at) { return WithPayloadSize(at, 1000); },
                     true, {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target + "\\a.txt"));
                       ExpectStoppedAfterWizard(at);
                     }},
        BadSetupCase{"payload entry of 0xFFFFFFFF bytes",
                     [](const Place& at) { return WithPayloadSize(at, 0xFFFFFFFF); }, true,
                     {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) { ExpectStoppedAfterWizard(at); }},
        BadSetupCase{"stored name of 255 characters",
                     [](const Place& at) { return Image(at, "1", {{std::string(255, 'n'), "x"}}); },
                     true,
                     {{"VLSetup", "The install folder is too long a path for the file\n" +
                                      std::string(255, 'n') + "\nChoose a shorter install folder."},
                      kSetupError},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target));
                       ExpectStoppedAfterWizard(at);
                     }},
        BadSetupCase{"stored name climbing out of the install directory",
                     [](const Place& at) { return Image(at, "1", {{"..\\evil.txt", "x"}}); }, true,
                     {{"VLSetup", "The setup file holds an invalid file name:\n..\\evil.txt"},
                      kSetupError},
                     [](const Place& at) { ExpectStoppedAfterWizard(at); }},
        // The decoder's findings end the entry: no silently wrong file.
        BadSetupCase{"stream of garbage runs out of bits",
                     [](const Place& at) {
                       return ImageWithPayloadBytes(
                           at, "1", bad::RawEntry("noise.bin", 50000, Garbage(3000, 7)));
                     },
                     true, {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target + "\\noise.bin"));
                       ExpectStoppedAfterWizard(at);
                     }},
        // No stream byte yields more than 48 bytes: a size beyond that is
        // refused before the file is logged or made, not written for hours.
        BadSetupCase{"unpacked size far beyond what its stream holds",
                     [](const Place& at) {
                       std::string entry = EncodeEntry({"a.txt", "payload"});
                       uint8_t field[4];
                       WriteLe32(field, 0x7FFFFFFF);
                       entry.replace(kNameOffset + 5, 4, reinterpret_cast<char*>(field), 4);
                       return ImageWithPayloadBytes(at, "1", entry);
                     },
                     true, {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target));
                       EXPECT_TRUE(LogLines(at.dir + "\\Uninstal.inf").empty());
                       ExpectStoppedAfterWizard(at);
                     }},
        BadSetupCase{"a match running past the unpacked size",
                     [](const Place& at) {
                       std::string entry = EncodeEntry({"run.txt", std::string(100, 'r')});
                       uint8_t field[4];
                       WriteLe32(field, 50);
                       entry.replace(kNameOffset + 7, 4, reinterpret_cast<char*>(field), 4);
                       return ImageWithPayloadBytes(at, "1", entry);
                     },
                     true, {{"VLSetup", "File Error!"}, kSetupError},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target + "\\run.txt"));
                       ExpectStoppedAfterWizard(at);
                     }},
        BadSetupCase{"FileNum negative installs no payload file",
                     [](const Place& at) { return Image(at, "-3", {{"a.txt", "a"}}); }, true,
                     {bad::Completion(kName)},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target + "\\a.txt"));
                       EXPECT_EQ(LogValue(at.target + "\\Uninstal.inf", "filea"),
                                 at.target + "\\License.txt");
                     }},
        BadSetupCase{"FileNum not a number installs no payload file",
                     [](const Place& at) { return Image(at, "many", {{"a.txt", "a"}}); }, true,
                     {bad::Completion(kName)},
                     [](const Place& at) {
                       EXPECT_FALSE(Exists(at.target + "\\a.txt"));
                       EXPECT_EQ(LogValue(at.target + "\\Uninstal.inf", "filea"),
                                 at.target + "\\License.txt");
                     }},
        // Windows refuses to open it for writing; Wine run as root does not,
        // so only what holds on both is checked: setup goes on, the file is
        // logged and ends with its stored attributes.
        BadSetupCase{"read-only file in the way",
                     [](const Place& at) { return Image(at, "2", {{"a.txt", "new"}, {"b.txt", "b"}}); },
                     true, {bad::Completion(kName)},
                     [](const Place& at) {
                       EXPECT_EQ(Attributes(at.target + "\\a.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
                       EXPECT_EQ(ReadBytes(at.target + "\\b.txt"), "b");
                       EXPECT_EQ(LogValue(at.target + "\\Uninstal.inf", "filea"),
                                 at.target + "\\a.txt");
                     },
                     [](const Place& at) { return FileInTheWay(at, FILE_ATTRIBUTE_READONLY); }},
        BadSetupCase{"script of binary garbage",
                     [](const Place&) {
                       return SetupImage({{"Uninstal.inf", Garbage(4000, 11)}, {"License.txt", kLicense}});
                     },
                     false, {{"Setup Error", "The setup script names no product."}},
                     [](const Place& at) { ExpectAbandoned(at); }},
        // Past the 159 lettered keys the log goes on with numbered ones:
        // nothing is refused for the number of files it holds.
        BadSetupCase{"170 payload files and a shortcut are all logged",
                     [](const Place& at) {
                       return Image(at, "170", NumberedFiles(170),
                                    "[Links]\r\nlinka=f1.txt\r\nlinkfilea=One.LNK\r\n");
                     },
                     true, {bad::Completion(kName)},
                     [](const Place& at) {
                       const std::string script = at.target + "\\Uninstal.inf";
                       EXPECT_EQ(LogValue(script, "file\xff"), at.target + "\\f159.txt");
                       EXPECT_EQ(LogValue(script, "file160"), at.target + "\\f160.txt");
                       EXPECT_EQ(LogValue(script, "file171"), at.target + "\\License.txt");
                       EXPECT_EQ(LogValue(script, "file172"), script);
                       EXPECT_EQ(LogValue(script, "file173"), bad::GroupFolder(kName) + "\\One.LNK");
                       EXPECT_EQ(ReadBytes(at.target + "\\f170.txt"), "x");
                     }},
        // A pair without a shortcut name makes no shortcut and needs no key.
        BadSetupCase{"157 payload files, the licence and the script take the last letters",
                     [](const Place& at) {
                       return Image(at, "157", NumberedFiles(157), "[Links]\r\nlinka=f1.txt\r\n");
                     },
                     true, {bad::Completion(kName)},
                     [](const Place& at) {
                       const std::string script = at.target + "\\Uninstal.inf";
                       EXPECT_EQ(LogValue(script, "filea"), at.target + "\\f1.txt");
                       EXPECT_EQ(LogValue(script, "file\xfe"), at.target + "\\License.txt");
                       EXPECT_EQ(LogValue(script, "file\xff"), script);
                       EXPECT_EQ(ReadBytes(at.target + "\\f157.txt"), "x");
                     }}),
    [](const ::testing::TestParamInfo<BadSetupCase>& info) { return std::to_string(info.index); });

// --- The uninstaller ---------------------------------------------------

// An installation as setup leaves it, made by hand: two files, the script
// with its log, the install directory and an empty program group folder.
struct Installed {
  std::string target, script, group;
};

Installed MakeInstalled(const std::string& dir, const std::string& appName,
                        const std::string& folder = "target") {
  Installed at{dir + "\\" + folder, "", bad::GroupFolder("Gone")};
  at.script = at.target + "\\Uninstal.inf";
  CreateDirectoryA(at.target.c_str(), nullptr);
  CreateDirectoryA(at.group.c_str(), nullptr);
  WriteBytes(at.target + "\\a.txt", "a");
  WriteBytes(at.target + "\\b.txt", "b");
  WriteBytes(at.script, "[Install]\r\nAppName=" + appName + "\r\nCompReg=Example Software\r\n"
                        "[Uninstall]\r\nfilea=" + at.target + "\\a.txt\r\nfileb=" + at.target +
                        "\\b.txt\r\nfilec=" + at.script + "\r\ndir=" + at.target +
                        "\r\nlinkdir=" + at.group + "\r\n");
  bad::PlaceUninstaller();
  return at;
}

std::string Question(const std::string& appName) {
  return "Are you sure you want to completely\nremove " + appName + " from your computer?";
}

const char kSomeLeft[] = "\r\nSome files could not be removed.";

struct UninstallCase {
  const char* label;
  // Changes the installation and gives the command line; may leave a
  // handle open for the run.
  std::function<std::string(const Installed&, HANDLE*)> prepare;
  std::vector<Message> messages;
  std::vector<std::string> left;  // names in the install directory that stay
};

void PrintTo(const UninstallCase& c, std::ostream* out) { *out << c.label; }

class UninstallInput : public ::testing::TestWithParam<UninstallCase> {};

TEST_P(UninstallInput, RemovesWhatItCanAndSaysSo) {
  const UninstallCase& c = GetParam();
  const std::string dir = TestDir();
  Installed at = MakeInstalled(dir, "Gone", "Program Files");
  HANDLE held = INVALID_HANDLE_VALUE;
  winui::Process uninstall = flow::StartUninstaller(c.prepare(at, &held));
  bad::ExpectMessagesThenExit(uninstall, c.messages);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  for (const char* name : {"a.txt", "b.txt", "Uninstal.inf", "sub"}) {
    bool stays = std::find(c.left.begin(), c.left.end(), name) != c.left.end();
    EXPECT_EQ(Exists(at.target + "\\" + name), stays) << name;
  }
  EXPECT_EQ(Exists(at.target), !c.left.empty());
}

const std::vector<Message> kRemoved = {{"Uninstall", Question("Gone"), IDYES},
                                       {"Uninstall", "Gone has been uninstalled."}};
const std::vector<Message> kPartlyRemoved = {
    {"Uninstall", Question("Gone"), IDYES},
    {"Uninstall", std::string("Gone has been uninstalled.") + kSomeLeft}};
const std::vector<Message> kUnusable = {
    {"Uninstall", Question(""), IDYES}, {"Uninstall", "Uninstall error!  Unable to uninstall!"}};
const std::vector<Message> kTooLong = {{"Uninstall", "The path of the setup script is too long."}};
const std::vector<std::string> kAll = {"a.txt", "b.txt", "Uninstal.inf"};

// A script path of the given length in the install directory.
std::string LongPath(const Installed& at, size_t length) {
  const std::string tail = "\\Uninstal.inf";
  return at.target + "\\" + std::string(length - at.target.size() - 1 - tail.size(), 'x') + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallInput,
    ::testing::Values(
        UninstallCase{"a quoted path",
                      [](const Installed& at, HANDLE*) { return "\"" + at.script + "\""; },
                      kRemoved, {}},
        UninstallCase{"an opening quote alone names no script",
                      [](const Installed& at, HANDLE*) { return "\"" + at.script; }, kUnusable,
                      kAll},
        UninstallCase{"quotes around a part of the path",
                      [](const Installed& at, HANDLE*) {
                        return "\"" + at.target + "\"\\Uninstal.inf";
                      },
                      kUnusable, kAll},
        UninstallCase{"a command line of 300 characters",
                      [](const Installed& at, HANDLE*) { return LongPath(at, 300); },
                      kTooLong, kAll},
        UninstallCase{"a quoted command line of 300 characters",
                      [](const Installed& at, HANDLE*) { return "\"" + LongPath(at, 298) + "\""; },
                      kTooLong, kAll},
        UninstallCase{"a log naming a directory",
                      [](const Installed& at, HANDLE*) {
                        CreateDirectoryA((at.target + "\\sub").c_str(), nullptr);
                        WriteBytes(at.target + "\\sub\\keep.txt", "kept");
                        WritePrivateProfileStringA("Uninstall", "filed", (at.target + "\\sub").c_str(),
                                                   at.script.c_str());
                        return at.script;
                      },
                      kPartlyRemoved, {"sub"}},
        UninstallCase{"a log naming a file in use",
                      [](const Installed& at, HANDLE* held) {
                        *held = CreateFileA((at.target + "\\a.txt").c_str(), GENERIC_READ, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
                        EXPECT_NE(*held, INVALID_HANDLE_VALUE);
                        return at.script;
                      },
                      kPartlyRemoved, {"a.txt"}},
        UninstallCase{"a log naming a read-only file",
                      [](const Installed& at, HANDLE*) {
                        SetFileAttributesA((at.target + "\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
                        return at.script;
                      },
                      kPartlyRemoved, {"b.txt"}},
        UninstallCase{"a log naming a file that is gone",
                      [](const Installed& at, HANDLE*) {
                        DeleteFileA((at.target + "\\a.txt").c_str());
                        return at.script;
                      },
                      kRemoved, {}}),
    [](const ::testing::TestParamInfo<UninstallCase>& info) { return std::to_string(info.index); });

// Names the script can hold, up to the 254 characters a read brings, show
// whole in the question (a 256-byte text would hold 192) and the final
// message (199 with its second line).
class UninstallName : public ::testing::TestWithParam<size_t> {};

TEST_P(UninstallName, ShowsWholeInBothMessages) {
  const std::string dir = TestDir();
  const std::string name(GetParam(), 'N');
  const std::string shown = name.substr(0, 254);
  Installed at = MakeInstalled(dir, name);
  WriteBytes(at.target + "\\extra.txt", "made by the product");
  winui::Process uninstall = flow::StartUninstaller(at.script);
  bad::ExpectMessagesThenExit(uninstall, {{"Uninstall", Question(shown), IDYES},
                                          {"Uninstall", shown + " has been uninstalled." + kSomeLeft}});
  EXPECT_FALSE(Exists(at.target + "\\a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, UninstallName, ::testing::Values(193, 200, 254, 300));

}  // namespace
