/*
 * Converts setup's texts to and from UTF-16; wideCalls, 0 until ChooseTextCalls runs, decides
 * whether code page text and comparisons take that route.
 */
#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/base/utf8.h"
#include "src/platform/wide_call.h"

int wideCalls;

// The top bit of GetVersion is set on Windows 95, 98 and ME.
void ChooseTextCalls() { textsInUtf8 = wideCalls = !(GetVersion() & 0x80000000); }

int Widen(const char* text, WCHAR* out, uint32_t capacity) {
  if (!text) return 0;
  return Utf8ToUtf16((const uint8_t*)text, TextLength(text), (uint16_t*)out, capacity) >= 0;
}

int WidenOrFail(const char* text, WCHAR* out, uint32_t capacity) {
  if (Widen(text, out, capacity)) return 1;
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return 0;
}

int Narrow(const WCHAR* text, char* out, uint32_t capacity) {
  if (Utf16ToUtf8((const uint16_t*)text, WideLength(text), (uint8_t*)out, capacity) >= 0) {
    return 1;
  }
  // On failure the caller finds an empty text, not part of one.
  if (capacity) out[0] = 0;
  return 0;
}

int FromCodePage(const char* text, uint32_t length, char* out, uint32_t capacity) {
  if (!wideCalls) {
    if (length >= capacity) return 0;
    MemCopy(out, text, length);
    out[length] = 0;
    return 1;
  }
  WCHAR wide[kWideValue];
  // The call fails on a length of 0, so empty text skips it; given a length, it adds no
  // terminator, hence the spare unit.
  int n = length ? MultiByteToWideChar(CP_ACP, 0, text, (int)length, wide, kWideValue - 1) : 0;
  if ((length && !n) || (uint32_t)n >= capacity) return 0;
  wide[n] = 0;
  return Narrow(wide, out, TextRoom(capacity));
}

int CompareNoCase(const char* a, const char* b) {
  WCHAR wideA[kWideValue], wideB[kWideValue];
  // If either text does not convert, both are compared in their given bytes.
  if (wideCalls && Widen(a, wideA, kWideValue) && Widen(b, wideB, kWideValue)) {
    return lstrcmpiW(wideA, wideB);
  }
  return lstrcmpiA(a, b);
}
