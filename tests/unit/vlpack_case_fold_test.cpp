// Names as Windows compares them: two stored names that Windows would take
// for one file are refused, in every script the fold covers, and nothing
// is folded that Windows keeps apart.
#include "tools/vlpack/pack/case_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vlpack/pack/payload.h"

namespace {

std::string Utf8Of(uint32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000) {
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  }
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

TEST(CaseFold, NamesWindowsTakesForOneFoldAlikeAndNoOthers) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Руководство.txt", "РУКОВОДСТВО.TXT", true},
      {"ёлка\\Ґанок", "ЁЛКА\\ґАНОК", true},  // beyond the basic Cyrillic letters
      {"ӏ", "Ӏ", true},                        // palochka, apart from its other pairs
      {"Ελληνικά", "ΕΛΛΗΝΙΚΆ", true},          // with its tonos
      {"σοφός", "ΣΟΦΌΣ", true},                // final sigma takes Σ, as σ does
      {"ϲ", "Ϲ", true},                        // lunate sigma has its own capital
      {"Dokumenté", "DOKUMENTÉ", true},
      {"Œmega ÿ", "œMEGA Ÿ", true},            // ÿ's capital is in Latin Extended-A
      {"Łódź", "ŁÓDŹ", true},
      {"ＡＢＣ", "ａｂｃ", true},
      {"ＡＢＣ", "ABC", false},                // fullwidth stays fullwidth
      {"Straße", "STRASSE", false},            // Windows does not expand ß
      {"ß", "ẞ", false},
      {"ı", "I", false},  // dotless i, dotted İ and long s keep their own
      {"İ", "i", false},
      {"ſ", "s", false},
      {"µ", "μ", false},  // the micro sign is not the Greek letter
      {"ϐ", "β", false},  // nor the beta symbol
      {"日本語 📦", "日本語 📦", true},
      // Bytes of a code page: only the system could tell their letters.
      {"Caf\xE9", "cAF\xE9", true},
      {"caf\xE9", "caf\xC9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same) << c.a << " / " << c.b;
  }
  // ASCII letters fold to small ones, so that ASCII names sort as they did.
  EXPECT_EQ(FoldCase("Docs\\ReadMe_[1].TXT"), "docs\\readme_[1].txt");
}

// The table's runs: each capital is its own (a run that lands on a small
// letter would fold two ways), has as many UTF-8 bytes as its letter, and
// never lies in ASCII, which would make a name beyond ASCII match a device
// name or an ASCII file.
TEST(CaseFold, EveryCapitalIsItsOwnAsLongAsItsLetterAndBeyondAscii) {
  size_t folded = 0;
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const uint32_t capital = CapitalOf(c);
    if (capital == c) continue;
    ++folded;
    EXPECT_EQ(CapitalOf(capital), capital) << std::hex << c;
    EXPECT_GE(capital, 0x80u) << std::hex << c;
    EXPECT_EQ(Utf8Of(capital).size(), Utf8Of(c).size()) << std::hex << c;
    EXPECT_EQ(FoldCase("x" + Utf8Of(c) + "X"), "x" + Utf8Of(capital) + "x") << std::hex << c;
  }
  // The simple uppercase mappings of the five blocks, less the ten letters
  // whose capital Windows keeps apart (µ, ı, ſ and seven Greek symbols).
  EXPECT_EQ(folded, 299u);
}

TEST(CaseFold, StoredNamesWindowsTakesForOneAreRefused) {
  const std::vector<PayloadFile> files = {{"prod/files/Руководство.txt", "Руководство.txt"},
                                          {"prod/files/РУКОВОДСТВО.TXT", "РУКОВОДСТВО.TXT"},
                                          {"prod/files/ΣΟΦΌΣ", "ΣΟΦΌΣ"},
                                          {"prod/files/σοφός", "σοφός"},
                                          {"prod/files/Straße", "Straße"},
                                          {"prod/files/STRASSE", "STRASSE"}};
  Diagnostics problems;
  CheckStoredNames(files, &problems);
  std::vector<std::string> messages;
  for (const Diagnostic& item : problems.Items()) messages.push_back(FormatDiagnostic(item));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "prod/files/РУКОВОДСТВО.TXT: is stored as \"РУКОВОДСТВО.TXT\", like "
                          "prod/files/Руководство.txt (Windows ignores case); pack only one of them",
                          "prod/files/σοφός: is stored as \"σοφός\", like prod/files/ΣΟΦΌΣ (Windows "
                          "ignores case); pack only one of them"}));
}

}  // namespace
