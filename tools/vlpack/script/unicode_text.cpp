#include "tools/vlpack/script/unicode_text.h"

#include <vector>

#include "src/base/utf8.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

}  // namespace

size_t Utf8FormAt(const std::string& text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  const size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : (c & 0xF0) == 0xE0 ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  return Utf8Units(Bytes(text) + at, static_cast<uint32_t>(length)) < 0 ? 0 : length;
}

uint32_t CodePointAt(const std::string& text, size_t at, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return c;
}

bool IsUnicodeText(const std::string& text) {
  return HasHighBytes(Bytes(text), static_cast<uint32_t>(text.size())) &&
         Utf8Units(Bytes(text), static_cast<uint32_t>(text.size())) >= 0;
}

MakerText ReadMakerText(const std::string& bytes) {
  MakerText result;
  const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  result.text = marked ? bytes.substr(3) : bytes;
  const std::string& text = result.text;
  bool multibyte = marked;
  size_t line = 1, column = 1, firstBadLine = 0, firstBadColumn = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = Utf8FormAt(text, at);
    if (length == 0) {
      if (!firstBadLine) firstBadLine = line, firstBadColumn = column;
      length = 1;
    } else if (length > 1) {
      multibyte = true;
    }
    if (text[at] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    at += length;
  }
  if (firstBadLine && multibyte) {
    result.badLine = firstBadLine;
    result.badColumn = firstBadColumn;
  }
  result.unicode = !firstBadLine && IsUnicodeText(text);
  return result;
}

std::string Utf16LeWithMark(const std::string& utf8) {
  std::vector<uint16_t> wide(utf8.size() + 1);
  const int32_t n = Utf8ToUtf16(Bytes(utf8), static_cast<uint32_t>(utf8.size()), wide.data(),
                                static_cast<uint32_t>(wide.size()));
  std::string out = "\xFF\xFE";
  for (int32_t i = 0; i < n; ++i) {
    out += static_cast<char>(wide[i] & 0xFF);
    out += static_cast<char>(wide[i] >> 8);
  }
  return out;
}

bool Utf8OfUtf16Le(const std::string& bytes, std::string* utf8) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE' || bytes.size() % 2) return false;
  std::vector<uint16_t> wide((bytes.size() - 2) / 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                    (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  }
  std::vector<uint8_t> out(wide.size() * 3 + 1);
  const int32_t n = Utf16ToUtf8(wide.data(), static_cast<uint32_t>(wide.size()), out.data(),
                                static_cast<uint32_t>(out.size()));
  if (n < 0) return false;
  utf8->assign(out.begin(), out.begin() + n);
  return true;
}

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8FormAt(text, at);
    if (length <= 1) {
      ++width;
      ++at;
      continue;
    }
    const uint32_t c = CodePointAt(text, at, length);
    width += IsCombining(c) ? 0 : IsWide(c) ? 2 : 1;
    at += length;
  }
  return width;
}
