// The profile functions' reading of every script of the shared table
// (tests/differential/ini_cases.h), from a real file through
// GetPrivateProfileStringA and W: the table that setup's scanner and the
// maker's tool are held to natively says what they do. The maker's tool
// lists a section's keys as they do, too.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/differential/ini_cases.h"
#include "tests/wine/fixture.h"
#include "tools/vlpack/script/ini_text.h"

using namespace fixture;

namespace {

// Longer than the longest value of the table, so that no read is cut.
const DWORD kRoom = 1 << 17;
const char kMissing[] = "(missing)";

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                              static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(n));
  return wide;
}

std::string Narrow(const wchar_t* wide, DWORD length) {
  std::string text(length * 2 + 1, '\0');
  int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), &text[0],
                              static_cast<int>(text.size()), nullptr, nullptr);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::optional<std::string> ReadA(const std::string& file, const IniLookup& lookup) {
  std::vector<char> value(kRoom);
  DWORD n = GetPrivateProfileStringA(lookup.section.c_str(), lookup.key.c_str(), kMissing,
                                     value.data(), kRoom, file.c_str());
  std::string text(value.data(), n);
  if (text == kMissing) return std::nullopt;
  return text;
}

std::optional<std::string> ReadW(const std::string& file, const IniLookup& lookup) {
  std::vector<wchar_t> value(kRoom);
  DWORD n = GetPrivateProfileStringW(Wide(lookup.section).c_str(), Wide(lookup.key).c_str(),
                                     Wide(kMissing).c_str(), value.data(), kRoom,
                                     Wide(file).c_str());
  std::string text = Narrow(value.data(), n);
  if (text == kMissing) return std::nullopt;
  return text;
}

// The key names the profile functions list for a section, each ended by a
// zero byte.
std::string ListedKeys(const std::string& file, const std::string& section) {
  std::vector<char> names(kRoom);
  DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", names.data(), kRoom, file.c_str());
  return std::string(names.data(), n);
}

std::string Where(const IniCase& c, const IniLookup& lookup) {
  std::string key = lookup.key.size() > 40 ? lookup.key.substr(0, 40) + "..." : lookup.key;
  return std::string(c.label) + ": [" + lookup.section + "] " + key;
}

}  // namespace

TEST(IniGrammar, TheProfileFunctionsReadTheTableAsItSays) {
  int number = 0;
  for (const IniCase& c : IniCases()) {
    // A file of its own: the profile functions keep a file they have read
    // as long as its time stamp stays.
    const std::string file = TestDir() + "\\grammar" + std::to_string(++number) + ".ini";
    WriteBytes(file, c.text);
    const IniText ini(c.text);
    for (const IniLookup& lookup : c.lookups) {
      EXPECT_EQ(ReadA(file, lookup), lookup.value) << "A, " << Where(c, lookup);
      EXPECT_EQ(ReadW(file, lookup), lookup.value) << "W, " << Where(c, lookup);
      std::string listed;
      for (const IniText::Key& key : ini.Keys(lookup.section)) listed += key.name + '\0';
      EXPECT_EQ(listed, ListedKeys(file, lookup.section)) << "the keys of " << Where(c, lookup);
    }
  }
}
