// Setup's scanner and the maker's tool read every script of the shared
// table as the profile functions do (tests/differential/ini_cases.h): the
// same value or the same missing key for each look-up.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/format/ini_scan.h"
#include "tests/differential/ini_cases.h"
#include "tools/vlpack/script/ini_text.h"

namespace {

std::string Where(const IniCase& c, const IniLookup& lookup) {
  std::string key = lookup.key.size() > 40 ? lookup.key.substr(0, 40) + "..." : lookup.key;
  return std::string(c.label) + ": [" + lookup.section + "] " + key;
}

std::optional<std::string> Scanned(const std::string& text, const IniLookup& lookup) {
  TextSpan value;
  if (!FindIniValue(text.data(), static_cast<uint32_t>(text.size()), lookup.section.data(),
                    static_cast<uint32_t>(lookup.section.size()), lookup.key.data(),
                    static_cast<uint32_t>(lookup.key.size()), &value)) {
    return std::nullopt;
  }
  return text.substr(value.at, value.length);
}

}  // namespace

TEST(IniGrammar, SetupsScannerAndVlpackReadAsTheProfileFunctions) {
  for (const IniCase& c : IniCases()) {
    const IniText ini(c.text);
    for (const IniLookup& lookup : c.lookups) {
      EXPECT_EQ(Scanned(c.text, lookup), lookup.value) << "setup's scanner, " << Where(c, lookup);
      EXPECT_EQ(ini.Get(lookup.section, lookup.key), lookup.value) << "vlpack, " << Where(c, lookup);
      // The index that vlpack's walks over numbered keys use.
      const SectionIndex index(ini, lookup.section);
      const std::string* indexed = index.Find(lookup.key);
      EXPECT_EQ(indexed ? std::optional<std::string>(*indexed) : std::nullopt, lookup.value)
          << "vlpack's index, " << Where(c, lookup);
    }
  }
}
