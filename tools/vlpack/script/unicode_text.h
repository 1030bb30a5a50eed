// The maker's texts as setup carries them: UTF-8 read from the maker's
// files, the code page's bytes where a text is not UTF-8, UTF-16 with a
// byte-order mark for the script of a setup that carries Unicode.
#pragma once

#include <cstdint>
#include <string>

// The length of the UTF-8 form of one character at text[at], or 0 when
// none starts there.
size_t Utf8FormAt(const std::string& text, size_t at);

// The code point of the length bytes of UTF-8 at text[at].
uint32_t CodePointAt(const std::string& text, size_t at, size_t length);

// A text with a byte above 127 that is UTF-8 throughout.
bool IsUnicodeText(const std::string& text);

// What a script or licence of the maker holds.
struct MakerText {
  std::string text;      // without a UTF-8 byte-order mark
  bool unicode = false;  // UTF-8 with characters beyond ASCII
  // Not UTF-8 at a place where the rest is: the first such byte's line
  // and column (counted in characters), from 1; 0 when there is none.
  size_t badLine = 0, badColumn = 0;
};
MakerText ReadMakerText(const std::string& bytes);

// UTF-8 text as UTF-16 LE after the byte-order mark FF FE, the form the
// profile functions keep every character of.
std::string Utf16LeWithMark(const std::string& utf8);

// The reverse for a script read back from a setup: the text after FF FE as
// UTF-8; false when it is not UTF-16 with that mark, or holds a lone
// surrogate.
bool Utf8OfUtf16Le(const std::string& bytes, std::string* utf8);

// Columns a UTF-8 text takes on a terminal: two for the wide characters of
// East Asian scripts and emoji, none for combining marks, one for the
// rest; bytes that are not UTF-8 take one each.
size_t DisplayWidth(const std::string& text);
