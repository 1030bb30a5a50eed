// Shortcut files read back through the shell-link object, and the run-once
// values read back with the registry functions.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "src/registration/shortcuts.h"
#include "tests/wine/fixture.h"

using namespace fixture;

namespace {

const char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";


void ExpectLink(const std::string& file, const std::string& target,
                const std::string& description) {
  Link link = ReadLink(file);
  ASSERT_TRUE(link.loaded) << file;
  EXPECT_EQ(_stricmp(link.path.c_str(), target.c_str()), 0) << link.path << " vs " << target;
  EXPECT_EQ(link.description, description);
}

HKEY OpenRunOnce() {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunOnce, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  return key;
}

// The value's type and bytes, or empty when it is missing.
std::string Value(const char* name, DWORD* type = nullptr) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunOnce, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  char data[256];
  DWORD size = sizeof data;
  DWORD kind = 0;
  std::string bytes;
  if (RegQueryValueExA(key, name, nullptr, &kind, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    bytes.assign(data, size);
  }
  RegCloseKey(key);
  if (type) *type = kind;
  return bytes;
}

// The run-once key as a test wants it: with or without a Setup subkey, and
// with stale values of both names when asked.
void ResetRunOnce(bool withSetup, bool stale) {
  HKEY key = OpenRunOnce();
  ASSERT_NE(key, nullptr);
  RegDeleteKeyA(key, "Setup");
  RegDeleteValueA(key, "Wrapper");
  RegDeleteValueA(key, "GrpConv");
  if (withSetup) {
    HKEY setup;
    RegCreateKeyExA(key, "Setup", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &setup, nullptr);
    RegCloseKey(setup);
  }
  if (stale) {
    const char old[] = "a stale value longer than the new one";
    RegSetValueExA(key, "Wrapper", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
    RegSetValueExA(key, "GrpConv", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
  }
  RegCloseKey(key);
}

}  // namespace

TEST(Shortcut, TwoShortcutsInOneRunKeepTheirTargetsAndDescriptions) {
  const std::string dir = TestDir();
  WriteBytes(dir + "\\demo.exe", "MZ");
  WriteBytes(dir + "\\help.txt", "help");
  // The file keeps the whole name, extension included; the description is
  // whatever the caller gives.
  EXPECT_EQ(CreateShortcut((dir + "\\demo.exe").c_str(), "Demo", (dir + "\\Demo.lnk").c_str()), 1);
  EXPECT_EQ(CreateShortcut((dir + "\\help.txt").c_str(), "Demo Help",
                           (dir + "\\Demo Help.LNK").c_str()),
            1);
  ExpectLink(dir + "\\Demo.lnk", dir + "\\demo.exe", "Demo");
  ExpectLink(dir + "\\Demo Help.LNK", dir + "\\help.txt", "Demo Help");
}

TEST(Shortcut, AnExistingShortcutIsOverwritten) {
  const std::string dir = TestDir();
  WriteBytes(dir + "\\one.exe", "MZ");
  WriteBytes(dir + "\\two.exe", "MZ");
  const std::string link = dir + "\\Demo.lnk";
  CreateShortcut((dir + "\\one.exe").c_str(), "First", link.c_str());
  CreateShortcut((dir + "\\two.exe").c_str(), "Second", link.c_str());
  ExpectLink(link, dir + "\\two.exe", "Second");
}

TEST(Shortcut, ALinkPathBeyondMaxPathMakesNoFile) {
  const std::string dir = TestDir();
  WriteBytes(dir + "\\demo.exe", "MZ");
  // A folder that brings the link paths to exactly 259 and 260 characters.
  const std::string folder = dir + "\\" + std::string(200 - dir.size(), 'f');
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  const std::string stem = folder + "\\" + std::string(259 - folder.size() - 5, 'n');
  const std::string fits = stem + ".lnk";
  const std::string tooLong = stem + "x.lnk";
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(tooLong.size(), 260u);

  EXPECT_EQ(CreateShortcut((dir + "\\demo.exe").c_str(), "Fits", fits.c_str()), 1);
  ExpectLink(fits, dir + "\\demo.exe", "Fits");
  DeleteFileA(fits.c_str());
  EXPECT_EQ(CreateShortcut((dir + "\\demo.exe").c_str(), "Long", tooLong.c_str()), 1);
  // Nothing saved, not under a cut name either.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  int files = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(files, 0);
}

TEST(RunOnce, WithoutASetupSubkeyOnlyGroupConversionIsListed) {
  ResetRunOnce(false, false);
  RequestRunOnce(kRunOnceAtLogon);
  DWORD type = 0;
  EXPECT_EQ(Value("GrpConv", &type), std::string("grpconv -o", 11));
  EXPECT_EQ(type, DWORD{REG_SZ});
  EXPECT_EQ(Value("Wrapper"), "");
}

TEST(RunOnce, WithASetupSubkeyBothValuesReplaceStaleOnes) {
  for (RunOnceWhen when : {kRunOnceAtLogon, kRunOnceNow}) {
    ResetRunOnce(true, true);
    // Started or not, "runonce -r" changes nothing here: the values are
    // written before it starts, and Wine has no such program (tests that
    // need one place a stand-in).
    RequestRunOnce(when);
    DWORD type = 0;
    EXPECT_EQ(Value("Wrapper", &type), std::string("runonce", 8)) << when;
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_EQ(Value("GrpConv", &type), std::string("grpconv -o", 11)) << when;
    EXPECT_EQ(type, DWORD{REG_SZ});
  }
}

TEST(RunOnce, StartsRunOnceWithROnlyWhenAskedToRunNow) {
  ResetRunOnce(false, false);
  PlaceRunOnceStandIn();
  RequestRunOnce(kRunOnceAtLogon);
  EXPECT_EQ(RunOnceStarts(), std::vector<std::string>{});
  RequestRunOnce(kRunOnceNow);
  EXPECT_EQ(RunOnceStarts(), std::vector<std::string>{"-r"});
}

TEST(RunOnce, AMissingKeyIsNotCreated) {
  ResetRunOnce(false, false);
  PlaceRunOnceStandIn();
  HKEY parent;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                          KEY_ALL_ACCESS, &parent),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(parent, "RunOnce"), ERROR_SUCCESS);
  RequestRunOnce(kRunOnceNow);
  HKEY key;
  EXPECT_NE(RegOpenKeyExA(parent, "RunOnce", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RunOnceStarts(), std::vector<std::string>{}) << "started without the key";
  RegCloseKey(parent);
  RegCloseKey(OpenRunOnce());  // back for the other tests
}
