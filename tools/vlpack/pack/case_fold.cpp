#include "tools/vlpack/pack/case_fold.h"

#include <algorithm>

#include "tools/vlpack/script/unicode_text.h"

namespace {

// Small letters from first to last (every second one from first where
// step is 2) and the distance to their capitals.
struct CaseRun {
  uint16_t first, last;
  int16_t delta;
  uint8_t step;
};

const CaseRun kRuns[] = {
    // Latin-1 Supplement: à-ö, ø-þ, and ÿ, whose capital is in Extended-A.
    {0x00E0, 0x00F6, -32, 1}, {0x00F8, 0x00FE, -32, 1}, {0x00FF, 0x00FF, 0x0178 - 0x00FF, 1},
    // Latin Extended-A: capital and small in pairs.
    {0x0101, 0x012F, -1, 2}, {0x0133, 0x0137, -1, 2}, {0x013A, 0x0148, -1, 2},
    {0x014B, 0x0177, -1, 2}, {0x017A, 0x017E, -1, 2},
    // Greek: ς takes Σ, as σ does.
    {0x0371, 0x0373, -1, 2}, {0x0377, 0x0377, -1, 1}, {0x037B, 0x037D, 0x03FD - 0x037B, 1},
    {0x03AC, 0x03AC, 0x0386 - 0x03AC, 1}, {0x03AD, 0x03AF, 0x0388 - 0x03AD, 1},
    {0x03B1, 0x03C1, -32, 1}, {0x03C2, 0x03C2, 0x03A3 - 0x03C2, 1}, {0x03C3, 0x03CB, -32, 1},
    {0x03CC, 0x03CC, 0x038C - 0x03CC, 1}, {0x03CD, 0x03CE, 0x038E - 0x03CD, 1},
    {0x03D7, 0x03D7, 0x03CF - 0x03D7, 1}, {0x03D9, 0x03EF, -1, 2},
    {0x03F2, 0x03F2, 0x03F9 - 0x03F2, 1}, {0x03F3, 0x03F3, 0x037F - 0x03F3, 1},
    {0x03F8, 0x03F8, -1, 1}, {0x03FB, 0x03FB, -1, 1},
    // Cyrillic.
    {0x0430, 0x044F, -32, 1}, {0x0450, 0x045F, -80, 1}, {0x0461, 0x0481, -1, 2},
    {0x048B, 0x04BF, -1, 2}, {0x04C2, 0x04CE, -1, 2}, {0x04CF, 0x04CF, 0x04C0 - 0x04CF, 1},
    {0x04D1, 0x04FF, -1, 2},
    // Fullwidth Latin: ａ-ｚ.
    {0xFF41, 0xFF5A, -32, 1},
};

// The UTF-8 form of c in the bytes at out, which hold one of as many bytes.
void PutCodePoint(uint32_t c, size_t length, char* out) {
  static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t k = length - 1; k > 0; --k, c >>= 6) out[k] = static_cast<char>(0x80 | (c & 0x3F));
  out[0] = static_cast<char>(kLead[length] | c);
}

}  // namespace

uint32_t CapitalOf(uint32_t c) {
  for (const CaseRun& run : kRuns) {
    if (c >= run.first && c <= run.last && (c - run.first) % run.step == 0) {
      return static_cast<uint32_t>(static_cast<int32_t>(c) + run.delta);
    }
  }
  return c;
}

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  const bool unicode = IsUnicodeText(name);
  for (size_t at = 0; at < folded.size();) {
    const char c = folded[at];
    if (c >= 'A' && c <= 'Z') folded[at] = static_cast<char>(c - 'A' + 'a');
    const size_t length = unicode ? std::max<size_t>(1, Utf8FormAt(folded, at)) : 1;
    // Every capital in the table takes as many bytes as its small letter.
    if (length > 1) PutCodePoint(CapitalOf(CodePointAt(folded, at, length)), length, &folded[at]);
    at += length;
  }
  return folded;
}
