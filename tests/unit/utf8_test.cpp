#include "src/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::u16string Widened(const std::string& s, uint32_t capacity = 600) {
  std::vector<uint16_t> out(capacity + 1, 0xFFFF);
  int32_t n = Utf8ToUtf16(Bytes(s), static_cast<uint32_t>(s.size()), out.data(), capacity);
  if (n < 0) return u"<refused>";
  EXPECT_EQ(out[n], 0);
  return std::u16string(out.begin(), out.begin() + n);
}

std::string Narrowed(const std::u16string& s, uint32_t capacity = 2000) {
  std::vector<uint8_t> out(capacity + 1, 0xFF);
  int32_t n = Utf16ToUtf8(reinterpret_cast<const uint16_t*>(s.data()),
                          static_cast<uint32_t>(s.size()), out.data(), capacity);
  if (n < 0) return "<refused>";
  EXPECT_EQ(out[n], 0);
  return std::string(out.begin(), out.begin() + n);
}

TEST(Utf8, EveryPlaneBothWaysAndCountedInUnits) {
  // Greek, Cyrillic, Japanese and an emoji outside the BMP (a surrogate pair).
  const std::string text = "\xCE\x94\xD0\x96\xE6\x97\xA5\xF0\x9F\x93\xA6" "A";
  const std::u16string wide = u"\u0394\u0416\u65E5\U0001F4E6A";
  EXPECT_EQ(Widened(text), wide);
  EXPECT_EQ(Narrowed(wide), text);
  EXPECT_EQ(Utf8Units(Bytes(text), static_cast<uint32_t>(text.size())), 6);
  EXPECT_TRUE(HasHighBytes(Bytes(text), 1));
  EXPECT_FALSE(HasHighBytes(Bytes(std::string("plain")), 5));
}

TEST(Utf8, MalformedFormsAreRefused) {
  const char* const cases[] = {
      "\x80",              // a continuation byte alone
      "\xC3",              // a lead byte cut off
      "\xC3(",             // a lead byte without its continuation
      "\xC0\xAF",          // an overlong slash
      "\xE0\x80\xAF",      // an overlong slash in three bytes
      "\xED\xA0\x80",      // a high surrogate's code point
      "\xED\xBF\xBF",      // a low surrogate's code point
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",  // a lead byte no form has
      "\xE9t\xE9",         // code page 1252 text: a maker's ANSI script
  };
  for (const char* text : cases) {
    std::string s(text);
    EXPECT_EQ(Widened(s), u"<refused>") << s;
    EXPECT_EQ(Utf8Units(Bytes(s), static_cast<uint32_t>(s.size())), -1) << s;
  }
}

TEST(Utf8, LoneSurrogatesAreRefused) {
  const std::u16string cases[] = {std::u16string(1, u'\xD83D'), std::u16string(1, u'\xDCA6'),
                                  std::u16string(u"a\xD83D" "b"),
                                  std::u16string(u"\xDCA6\xD83D")};
  for (const std::u16string& s : cases) EXPECT_EQ(Narrowed(s), "<refused>");
}

TEST(Utf8, TextsAtTheLimitInUnitsFitAndOneMoreDoesNot) {
  // 259 units, a path's limit: Cyrillic (two bytes each), Japanese (three)
  // and emoji (four bytes, two units) alike fit a 260-unit buffer, and one
  // unit more does not, however few bytes it takes.
  const std::string cyrillic = [] { std::string s; for (int i = 0; i < 259; ++i) s += "\xD0\x96"; return s; }();
  const std::string japanese = [] { std::string s; for (int i = 0; i < 259; ++i) s += "\xE6\x97\xA5"; return s; }();
  std::string emoji = "a";
  for (int i = 0; i < 129; ++i) emoji += "\xF0\x9F\x93\xA6";
  for (const std::string& s : {cyrillic, japanese, emoji}) {
    EXPECT_EQ(Widened(s, 260).size(), 259u);
    EXPECT_EQ(Widened(s + "x", 260), u"<refused>");
  }
  // A pair is never cut in half: 258 units and a pair need 261.
  std::string cut(258, 'a');
  EXPECT_EQ(Widened(cut + "\xF0\x9F\x93\xA6", 260), u"<refused>");
  // UTF-8 back into a buffer of exactly its bytes and terminator.
  const std::u16string wide = Widened(japanese, 260);
  EXPECT_EQ(Narrowed(wide, 259 * 3 + 1), japanese);
  EXPECT_EQ(Narrowed(wide, 259 * 3), "<refused>");
}

}  // namespace
