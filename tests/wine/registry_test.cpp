// The product's registry rows, applied in-process to this program's own Wine
// prefix and read back with the registry functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <shlobj.h>

#include "src/registration/registry.h"
#include "tests/wine/fixture.h"

using namespace fixture;

namespace {

const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kRunList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kApproved[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

struct Handler {
  const char* name;
  const char* classId;
  const char* server;
};
const Handler kQuillet = {"Quillet", "{6B2E41D7-3F08-4C95-A1D6-0E7F52C3B984}", "quilsext.dll"};
const Handler kMarbrook = {"Marbrook", "{9F4A1C62-85D3-4E27-B06A-7C19E4D2F538}", "marbrokx.dll"};

std::string HandlerKey(const Handler& h) {
  return std::string("*\\shellex\\ContextMenuHandlers\\") + h.name;
}
std::string ClassKey(const Handler& h) { return std::string("CLSID\\") + h.classId; }
std::string ServerKey(const Handler& h) { return ClassKey(h) + "\\InProcServer32"; }

bool KeyExists(HKEY hive, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A value as stored: its type and every byte, the terminator included.
struct Stored {
  bool found = false;
  DWORD type = 0;
  std::string bytes;
};

Stored Read(HKEY hive, const std::string& path, const std::string& name) {
  Stored stored;
  HKEY key;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return stored;
  char data[2048];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &stored.type, reinterpret_cast<BYTE*>(data),
                       &size) == ERROR_SUCCESS) {
    stored.found = true;
    stored.bytes.assign(data, size);
  }
  RegCloseKey(key);
  return stored;
}

// Expects a REG_SZ holding text with its NUL counted.
void ExpectText(HKEY hive, const std::string& path, const std::string& name,
                const std::string& text) {
  Stored stored = Read(hive, path, name);
  ASSERT_TRUE(stored.found) << path << " [" << name << "]";
  EXPECT_EQ(stored.type, DWORD{REG_SZ}) << path << " [" << name << "]";
  EXPECT_EQ(stored.bytes, text + '\0') << path << " [" << name << "]";
}

DWORD ValueCount(HKEY hive, const std::string& path) {
  HKEY key;
  DWORD values = 0;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return values;
}

void DeleteTree(HKEY hive, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char name[256];
  while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) {
    DeleteTree(key, name);
  }
  RegCloseKey(key);
  RegDeleteKeyA(hive, path.c_str());
}

void SetValue(HKEY hive, const std::string& path, const std::string& name,
              const std::string& text) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS)
      << path;
  RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// Every key and value below the roots that rows can reach: key paths in
// small letters (the registry ignores case), values with type and bytes.
struct Snapshot {
  std::set<std::string> keys;
  std::set<std::string> values;
};

void Walk(HKEY key, const std::string& path, Snapshot& out, bool top) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  out.keys.insert(lower);
  // Shared by every level: each is used up before the walk goes deeper.
  static char name[16384];
  static BYTE data[65536];
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (r == ERROR_MORE_DATA) continue;  // too big to compare; the same both times
    if (r != ERROR_SUCCESS) break;
    out.values.insert(lower + "|" + std::string(name, nameSize) + "|" + std::to_string(type) +
                      "|" + std::string(reinterpret_cast<char*>(data), dataSize));
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = sizeof name;
    LONG r = RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) break;
    // The classes below the machine's software key are walked as HKCR; the
    // 32-bit view, which links back into the tree, is out of this program's
    // reach.
    if (top && _stricmp(name, "Classes") == 0) continue;
    if (_stricmp(name, "Wow6432Node") == 0) continue;
    HKEY sub;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    Walk(sub, path + "\\" + name, out, false);
    RegCloseKey(sub);
  }
}

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  const struct {
    HKEY hive;
    const char* path;
    const char* label;
  } roots[] = {{HKEY_CLASSES_ROOT, "", "HKCR"},
               {HKEY_LOCAL_MACHINE, "Software", "HKLM\\Software"},
               {HKEY_CURRENT_USER, "Software", "HKCU\\Software"}};
  for (const auto& root : roots) {
    HKEY key;
    if (RegOpenKeyExA(root.hive, root.path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    Walk(key, root.label, snapshot, root.hive != HKEY_CLASSES_ROOT);
    RegCloseKey(key);
  }
  return snapshot;
}

// A setup script with the given [Install] keys (VerNum, CompReg) and the
// setup state that the rows are built from.
void Prepare(const std::string& appName, const std::string& installDir,
             const std::string& scriptKeys) {
  const std::string script = TestDir() + "\\Uninstal.inf";
  WriteBytes(script, "[Install]\r\nAppName=" + appName + "\r\n" + scriptKeys);
  memset(&setupState, 0, sizeof setupState);
  strcpy(setupState.scriptPath, script.c_str());
  strcpy(setupState.appName, appName.c_str());
  strcpy(setupState.installDir, installDir.c_str());
}

std::string WindowsDir() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, sizeof dir);
  return dir;
}

std::string EntryKey(const std::string& appName) {
  return std::string(kUninstallList) + "\\" + appName;
}

// Takes away everything the handler rows can leave.
void ForgetHandlers() {
  for (const Handler* h : {&kQuillet, &kMarbrook}) {
    DeleteTree(HKEY_CLASSES_ROOT, HandlerKey(*h));
    DeleteTree(HKEY_CLASSES_ROOT, ClassKey(*h));
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kApproved, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, h->classId);
      RegCloseKey(key);
    }
  }
}

}  // namespace

TEST(Registry, InstallModeWritesTheUninstallEntryAndOverwritesIt) {
  Prepare("Demo", "C:\\Program Files\\Demo", "VerNum=2.1\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey("Demo"), "DisplayName", "Demo - 2.1");
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey("Demo"), "UninstallString",
             WindowsDir() + "\\Vluninst.exe C:\\Program Files\\Demo\\uninstal.inf");
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey("Demo"), "QuietUninstallString",
             WindowsDir() + "\\Vluninst.exe /S C:\\Program Files\\Demo\\uninstal.inf");
  EXPECT_EQ(ValueCount(HKEY_LOCAL_MACHINE, EntryKey("Demo")), 9u);

  // A second setup, shorter texts: each value is replaced whole.
  Prepare("Demo", "D:\\D", "VerNum=3\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey("Demo"), "DisplayName", "Demo - 3");
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey("Demo"), "UninstallString",
             WindowsDir() + "\\Vluninst.exe D:\\D\\uninstal.inf");

  // Without VerNum the name ends in the separator.
  Prepare("Demo", "D:\\D", "");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey("Demo"), "DisplayName", "Demo - ");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kQuillet)));
}

// A REG_DWORD as stored, or -1.
long long Number(HKEY hive, const std::string& path, const std::string& name) {
  Stored stored = Read(hive, path, name);
  if (!stored.found || stored.type != REG_DWORD || stored.bytes.size() != 4) return -1;
  DWORD value;
  memcpy(&value, stored.bytes.data(), sizeof value);
  return value;
}

TEST(Registry, InstallModeWritesWhatTheListOfInstalledProgramsShows) {
  // The first pair with a shortcut file name gives the icon.
  Prepare("Shown", "C:\\Apps\\Shown",
          "VerNum=2.5 beta\r\nCompReg=Acme Tools\r\n[Links]\r\nlinka=nameless.exe\r\n"
          "linkb=bin\\shown.exe\r\nlinkfileb=Shown.LNK\r\nlinkc=other.exe\r\nlinkfilec=O.LNK\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  const std::string entry = EntryKey("Shown");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "DisplayName", "Shown - 2.5 beta");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "Publisher", "Acme Tools");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "DisplayVersion", "2.5 beta");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "InstallLocation", "C:\\Apps\\Shown");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "DisplayIcon", "C:\\Apps\\Shown\\bin\\shown.exe");
  // No payload file was extracted in this program.
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, entry, "EstimatedSize"), 0);
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, entry, "NoModify"), 1);
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, entry, "NoRepair"), 1);
  EXPECT_EQ(ValueCount(HKEY_LOCAL_MACHINE, entry), 10u);

  // A later setup without shortcuts takes the old icon away; missing keys
  // give empty texts.
  Prepare("Shown", "D:\\Shown", "[Links]\r\nlinka=only.exe\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, entry, "DisplayIcon").found);
  ExpectText(HKEY_LOCAL_MACHINE, entry, "Publisher", "");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "DisplayVersion", "");
  ExpectText(HKEY_LOCAL_MACHINE, entry, "InstallLocation", "D:\\Shown");

  // The uninstaller's removal takes the whole entry.
  ApplyRegistryEntries(&setupState, kRegistryRemove);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
}

TEST(Registry, RemoveModeTakesAwayTheEntryRunValueAndSettings) {
  const std::string settings = "Software\\Acme Tools\\Plainly";
  Prepare("Plainly", "C:\\Plainly", "VerNum=1\r\nCompReg=Acme Tools\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey("Plainly")));
  // What the product itself would have made while in use.
  SetValue(HKEY_LOCAL_MACHINE, kRunList, "Plainly", "C:\\Plainly\\tray.exe");
  SetValue(HKEY_LOCAL_MACHINE, kRunList, "Neighbour", "C:\\Other\\tray.exe");
  SetValue(HKEY_CURRENT_USER, settings + "\\settings", "Colour", "blue");
  SetValue(HKEY_CURRENT_USER, settings + "\\Recent File List", "File1", "C:\\a.txt");
  SetValue(HKEY_CURRENT_USER, settings + "\\Toolbars", "Shown", "1");
  SetValue(HKEY_LOCAL_MACHINE, EntryKey("Plainly Extra"), "DisplayName", "Plainly Extra");

  ApplyRegistryEntries(&setupState, kRegistryRemove);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey("Plainly")));
  EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, kRunList, "Plainly").found);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, settings + "\\settings"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, settings + "\\Recent File List"));
  // Neighbours, the settings key itself and its other subkeys stay.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey("Plainly Extra")));
  EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, kRunList, "Neighbour").found);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, settings + "\\Toolbars"));
}

// A per-user setup's rows go into the user's hive alone: the uninstall
// entry, naming the user's shared uninstaller, and a handler's classes
// below Software\Classes with its approval; nothing of the machine's
// changes. Removal takes the entry and the handler key as it does there.
TEST(Registry, PerUserRowsGoIntoTheUsersHive) {
  ForgetHandlers();
  const std::string userClasses = "Software\\Classes\\";
  const std::string dir = "C:\\Apps\\Mine\\Quillet";
  Prepare("Quillet", dir, "VerNum=5\r\nCompReg=Acme\r\nScope=user\r\n");
  setupState.perUser = 1;
  const Snapshot before = TakeSnapshot();
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  const Snapshot after = TakeSnapshot();
  for (const std::set<std::string>* items : {&after.keys, &after.values}) {
    const std::set<std::string>& old = items == &after.keys ? before.keys : before.values;
    for (const std::string& item : *items) {
      if (old.count(item)) continue;
      EXPECT_TRUE(item.compare(0, 5, "hkcu\\") == 0 || item.compare(0, 5, "hkcr\\") == 0)
          << "written outside the user's hive: " << item;
    }
  }
  char local[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
  const std::string uninstaller = std::string(local) + "\\Programs\\Common\\Vluninst.exe";
  ExpectText(HKEY_CURRENT_USER, EntryKey("Quillet"), "UninstallString",
             uninstaller + " " + dir + "\\uninstal.inf");
  ExpectText(HKEY_CURRENT_USER, EntryKey("Quillet"), "QuietUninstallString",
             uninstaller + " /S " + dir + "\\uninstal.inf");
  ExpectText(HKEY_CURRENT_USER, EntryKey("Quillet"), "InstallLocation", dir);
  EXPECT_EQ(ValueCount(HKEY_CURRENT_USER, EntryKey("Quillet")), 9u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey("Quillet")));
  ExpectText(HKEY_CURRENT_USER, userClasses + HandlerKey(kQuillet), "", kQuillet.classId);
  ExpectText(HKEY_CURRENT_USER, userClasses + ServerKey(kQuillet), "", dir + "\\quilsext.dll");
  ExpectText(HKEY_CURRENT_USER, kApproved, kQuillet.classId, "Quillet dll");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + ClassKey(kQuillet)));
  EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, kApproved, kQuillet.classId).found);

  ApplyRegistryEntries(&setupState, kRegistryRemove);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, EntryKey("Quillet")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, userClasses + HandlerKey(kQuillet)));
  DeleteTree(HKEY_CURRENT_USER, userClasses + ClassKey(kQuillet));
  HKEY approved;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kApproved, 0, KEY_ALL_ACCESS, &approved) == ERROR_SUCCESS) {
    RegDeleteValueA(approved, kQuillet.classId);
    RegCloseKey(approved);
  }
}

struct HandlerCase {
  const char* appName;
  const Handler* handler;  // null: no handler rows
};

void PrintTo(const HandlerCase& c, std::ostream* out) { *out << '"' << c.appName << '"'; }

class RegistryHandler : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(RegistryHandler, RowsOnlyForTheExactNameInAnyCase) {
  const HandlerCase& c = GetParam();
  ForgetHandlers();
  Prepare(c.appName, "C:\\Apps\\Q", "VerNum=5\r\nCompReg=Acme\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey(c.appName), "DisplayName", std::string(c.appName) + " - 5");
  for (const Handler* h : {&kQuillet, &kMarbrook}) {
    if (h != c.handler) {
      EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, HandlerKey(*h))) << h->name;
      EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(*h))) << h->name;
      EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, kApproved, h->classId).found) << h->name;
    }
  }
  if (!c.handler) return;
  const Handler& h = *c.handler;
  const std::string description = std::string(h.name) + " dll";
  ExpectText(HKEY_CLASSES_ROOT, HandlerKey(h), "", h.classId);
  ExpectText(HKEY_CLASSES_ROOT, ClassKey(h), "", description);
  ExpectText(HKEY_CLASSES_ROOT, ServerKey(h), "", std::string("C:\\Apps\\Q\\") + h.server);
  ExpectText(HKEY_CLASSES_ROOT, ServerKey(h), "ThreadingModel", "Apartment");
  ExpectText(HKEY_LOCAL_MACHINE, kApproved, h.classId, description);

  // Removal leaves the re-created, empty server key and the approval.
  ApplyRegistryEntries(&setupState, kRegistryRemove);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EntryKey(c.appName)));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, HandlerKey(h)));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ServerKey(h)));
  EXPECT_EQ(ValueCount(HKEY_CLASSES_ROOT, ServerKey(h)), 0u);
  ExpectText(HKEY_LOCAL_MACHINE, kApproved, h.classId, description);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, RegistryHandler,
    ::testing::Values(HandlerCase{"Quillet", &kQuillet}, HandlerCase{"QUILLET", &kQuillet},
                      HandlerCase{"quillet", &kQuillet}, HandlerCase{"Marbrook", &kMarbrook},
                      HandlerCase{"mARBROOK", &kMarbrook}, HandlerCase{"Quillet ", nullptr},
                      HandlerCase{" Quillet", nullptr}, HandlerCase{"Quillets", nullptr},
                      HandlerCase{"MyQuillet", nullptr}, HandlerCase{"Quill", nullptr},
                      HandlerCase{"Marbrook Quillet", nullptr}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) {
      std::string name = std::to_string(info.index) + "_";
      for (const char* p = info.param.appName; *p; ++p) name += isalnum(*p) ? *p : '_';
      return name;
    });

struct EmptyRegistryCase {
  const char* appName;
  std::vector<std::string> created;  // in snapshot spelling, parents implied
  const char* compReg = "Acme";
};

void PrintTo(const EmptyRegistryCase& c, std::ostream* out) {
  *out << c.appName << " of \"" << c.compReg << '"';
}

class RegistryRemoveOnEmpty : public ::testing::TestWithParam<EmptyRegistryCase> {};

// The uninstaller run against a registry that holds nothing of the product:
// the rows' keys appear, nothing else changes.
TEST_P(RegistryRemoveOnEmpty, CreatesOnlyTheRowKeys) {
  const EmptyRegistryCase& c = GetParam();
  ForgetHandlers();
  DeleteTree(HKEY_CURRENT_USER, "Software\\Acme");
  DeleteTree(HKEY_LOCAL_MACHINE, EntryKey(c.appName));
  Prepare(c.appName, "", std::string("CompReg=") + c.compReg + "\r\n");
  // A key where an empty company name would have led.
  SetValue(HKEY_CURRENT_USER, std::string("Software\\") + c.appName + "\\settings", "Kept", "1");
  const Snapshot before = TakeSnapshot();
  ApplyRegistryEntries(&setupState, kRegistryRemove);
  const Snapshot after = TakeSnapshot();

  std::set<std::string> expected = before.keys;
  for (std::string key : c.created) {
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1)) {
      const std::string parent = key.substr(0, cut);
      if (parent != "hklm" && parent != "hkcu") expected.insert(parent);  // not walked roots
    }
    expected.insert(key);
  }
  std::vector<std::string> extra, missing;
  std::set_difference(after.keys.begin(), after.keys.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), after.keys.begin(), after.keys.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(extra.empty()) << "unexpected key " << extra.front();
  EXPECT_TRUE(missing.empty()) << "missing or deleted key " << missing.front();
  EXPECT_TRUE(before.values == after.values) << "values changed";
}

const char kRun[] = "hklm\\software\\microsoft\\windows\\currentversion\\run";
const char kUninstall[] = "hklm\\software\\microsoft\\windows\\currentversion\\uninstall";

INSTANTIATE_TEST_SUITE_P(
    Products, RegistryRemoveOnEmpty,
    ::testing::Values(
        EmptyRegistryCase{"Plainly", {kRun, kUninstall, "HKCU\\Software\\Acme\\Plainly"}},
        // Without a company name no key outside the product's own is
        // touched: the settings rows are passed over.
        EmptyRegistryCase{"Companyless", {kRun, kUninstall}, ""},
        EmptyRegistryCase{"quillet",
                          {kRun, kUninstall, "HKCU\\Software\\Acme\\quillet",
                           // The handler key is made and deleted again: its
                           // parents stay.
                           "HKCR\\*\\shellex\\ContextMenuHandlers",
                           "HKCR\\CLSID\\{6B2E41D7-3F08-4C95-A1D6-0E7F52C3B984}\\InProcServer32",
                           "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell "
                           "Extensions\\Approved"}}),
    [](const ::testing::TestParamInfo<EmptyRegistryCase>& info) {
      return std::string(info.param.appName);
    });

TEST(Registry, EmptyProductNameTouchesNothing) {
  // Its rows would name the shared uninstall list key itself.
  Prepare("", "C:\\Nameless", "VerNum=1\r\nCompReg=Acme\r\n");
  const Snapshot before = TakeSnapshot();
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ApplyRegistryEntries(&setupState, kRegistryRemove);
  const Snapshot after = TakeSnapshot();
  EXPECT_TRUE(before.keys == after.keys);
  EXPECT_TRUE(before.values == after.values);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallList));
}

TEST(Registry, LongValuesAreWrittenWhole) {
  // The longest texts setup lets through: a 125-character name, a 254-
  // character version and a 242-character install directory.
  const std::string name(125, 'N');
  const std::string version(254, 'v');
  const std::string dir = "C:\\" + std::string(239, 'd');
  Prepare(name, dir, "VerNum=" + version + "\r\n");
  ApplyRegistryEntries(&setupState, kRegistryInstall);
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey(name), "DisplayName", name + " - " + version);
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey(name), "UninstallString",
             WindowsDir() + "\\Vluninst.exe " + dir + "\\uninstal.inf");
  ExpectText(HKEY_LOCAL_MACHINE, EntryKey(name), "QuietUninstallString",
             WindowsDir() + "\\Vluninst.exe /S " + dir + "\\uninstal.inf");
  // The state's own texts are left whole.
  EXPECT_EQ(std::string(setupState.appName), name);
  EXPECT_EQ(std::string(setupState.installDir), dir);
}

TEST(Registry, RowOperationCreatesMissingKeysInBothModes) {
  const std::string path = "Software\\VlRowTest\\Deep\\Key";
  DeleteTree(HKEY_CURRENT_USER, "Software\\VlRowTest");
  EXPECT_EQ(ApplyRegistryRow(path.c_str(), "Name", "text", kRegistryInstall, HKEY_CURRENT_USER), 1);
  ExpectText(HKEY_CURRENT_USER, path, "Name", "text");
  // Remove mode deletes a subkey, never a value, and re-creates its key.
  SetValue(HKEY_CURRENT_USER, path + "\\Sub", "x", "y");
  EXPECT_EQ(ApplyRegistryRow(path.c_str(), "Sub", "", kRegistryRemove, HKEY_CURRENT_USER), 1);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path + "\\Sub"));
  EXPECT_EQ(ApplyRegistryRow(path.c_str(), "Name", "", kRegistryRemove, HKEY_CURRENT_USER), 1);
  ExpectText(HKEY_CURRENT_USER, path, "Name", "text");
  // An empty name deletes the key itself; the next row brings it back.
  EXPECT_EQ(ApplyRegistryRow(path.c_str(), "", "", kRegistryRemove, HKEY_CURRENT_USER), 1);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
  EXPECT_EQ(ApplyRegistryRow(path.c_str(), "Gone", "", kRegistryRemove, HKEY_CURRENT_USER), 1);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path));
  DeleteTree(HKEY_CURRENT_USER, "Software\\VlRowTest");
}

// What setup offers as the earlier installation's directory: the entry's
// InstallLocation as setup wrote it, read in the view it writes, and
// nothing from a value that could not be a directory.
TEST(Registry, EarlierInstallDirIsTheEntrysInstallLocation) {
  const std::string name = "Earlier";
  // setup's directories have at most 242 characters; 258 is what fits.
  const std::string longest = "C:\\" + std::string(255, 'd');
  const struct {
    const char* label;
    std::function<void()> entry;
    std::string expected;
  } cases[] = {
      {"no entry", [&] { DeleteTree(HKEY_LOCAL_MACHINE, EntryKey(name)); }, ""},
      {"as setup writes it",
       [&] {
         Prepare(name, "D:\\Apps\\Earlier", "");
         ApplyRegistryEntries(&setupState, kRegistryInstall);
       },
       "D:\\Apps\\Earlier"},
      {"258 characters", [&] { SetValue(HKEY_LOCAL_MACHINE, EntryKey(name), "InstallLocation", longest); },
       longest},
      {"too long for a directory",
       [&] { SetValue(HKEY_LOCAL_MACHINE, EntryKey(name), "InstallLocation", longest + "e"); }, ""},
      {"without a terminator",
       [&] {
         HKEY key;
         ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, EntryKey(name).c_str(), 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr),
                   ERROR_SUCCESS);
         RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Bare"), 7);
         RegCloseKey(key);
       },
       "C:\\Bare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.entry();
    memset(&setupState, 0, sizeof setupState);
    strcpy(setupState.appName, name.c_str());
    memset(earlierDir, 0, sizeof earlierDir);
    ReadEarlierInstallDir();
    EXPECT_EQ(std::string(earlierDir), c.expected);
  }
  DeleteTree(HKEY_LOCAL_MACHINE, EntryKey(name));
}
