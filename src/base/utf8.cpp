// The two Unicode forms setup meets: UTF-8 inside, UTF-16 at the
// platform's wide calls and in installed scripts.
#include "src/base/utf8.h"

// The code point at text[*at], which moves past it; -1 for anything that
// is not one whole, shortest, non-surrogate form.
static int32_t NextCodePoint(const uint8_t* text, uint32_t length, uint32_t* at) {
  uint32_t c = text[(*at)++];
  if (c < 0x80) return (int32_t)c;
  uint32_t extra, least;
  // C0 and C1 could only begin overlong forms, so they fall through to the refusal with stray
  // continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, least = 0x80, c &= 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, least = 0x800, c &= 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, least = 0x10000, c &= 0x07;
  } else {
    return -1;
  }
  // Checked before the loop, which would otherwise read past length.
  if (length - *at < extra) return -1;
  while (extra--) {
    uint32_t next = text[(*at)++];
    if ((next & 0xC0) != 0x80) return -1;
    c = (c << 6) | (next & 0x3F);
  }
  // E2 82 AC gathers to 0x20AC and passes; E0 80 80 gathers to 0, below least 0x800, and is
  // refused as overlong.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return (int32_t)c;
}

int32_t Utf8ToUtf16(const uint8_t* text, uint32_t length, uint16_t* out, uint32_t capacity) {
  uint32_t at = 0, n = 0;
  while (at < length) {
    int32_t c = NextCodePoint(text, length, &at);
    if (c < 0) return -1;
    uint32_t units = c >= 0x10000 ? 2 : 1;
    // Equality is refused too, which keeps a unit for the terminator.
    if (n + units >= capacity) return -1;
    if (units == 2) {
      // U+1F600 leaves 0xF600 after the subtraction: its top bits 0x3D give D83D, its low ten
      // 0x200 give DE00.
      out[n++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = (uint16_t)c;
    }
  }
  // Only an empty text gets here with no capacity, since the loop refuses any other.
  if (capacity == 0) return -1;
  out[n] = 0;
  return (int32_t)n;
}

int32_t Utf16ToUtf8(const uint16_t* text, uint32_t length, uint8_t* out, uint32_t capacity) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // The end is tested before text[i + 1] is read, so a high surrogate in last place reads
      // nothing beyond length.
      if (c >= 0xDC00 || i + 1 == length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return -1;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    uint32_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n + bytes >= capacity) return -1;
    if (bytes == 1) {
      out[n++] = (uint8_t)c;
      continue;
    }
    static const uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Filled from the last byte back, six bits at a time, leaving the lead its own bits: 0x20AC
    // gives AC, then 82, then E2.
    for (uint32_t k = bytes; k-- > 0;) {
      out[n + k] = (uint8_t)(k ? 0x80 | (c & 0x3F) : kLead[bytes] | c);
      c >>= 6;
    }
    n += bytes;
  }
  if (capacity == 0) return -1;
  out[n] = 0;
  return (int32_t)n;
}

int32_t Utf8Units(const uint8_t* text, uint32_t length) {
  uint32_t at = 0;
  int32_t n = 0;
  while (at < length) {
    // Shares Utf8ToUtf16's decoder, so both refuse the same malformed texts; a buffer needs one
    // unit more than this count.
    int32_t c = NextCodePoint(text, length, &at);
    if (c < 0) return -1;
    n += c >= 0x10000 ? 2 : 1;
  }
  return n;
}

int HasHighBytes(const uint8_t* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] & 0x80) return 1;
  }
  return 0;
}
