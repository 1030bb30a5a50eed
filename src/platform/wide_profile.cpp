// The profile functions, and the script in the form they read and write.
#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/base/utf8.h"
#include "src/platform/wide_call.h"

// The names a profile call takes, wide: the section, the key, the file. A
// log or link key is the code page's bytes (src/format/keys.h: the letters
// past z), as the profile functions always took it.
struct ProfileNames {
  WCHAR section[64], key[64], file[kWidePath];
};

static int WidenNames(ProfileNames* names, const char* section, const char* key, const char* file) {
  return WidenOrFail(section, names->section, 64) &&
         MultiByteToWideChar(CP_ACP, 0, key, -1, names->key, 64) &&
         WidenOrFail(file, names->file, kWidePath);
}

DWORD ProfileText(const char* section, const char* key, char* out, DWORD capacity,
                  const char* file) {
  if (!wideCalls) return GetPrivateProfileStringA(section, key, "", out, capacity, file);
  ProfileNames names;
  if (!WidenNames(&names, section, key, file)) return 0;
  // The limit counts characters, as the ANSI call counts bytes.
  WCHAR value[kWideValue];
  DWORD limit = capacity < kWideValue ? capacity : kWideValue;
  DWORD n = GetPrivateProfileStringW(names.section, names.key, L"", value, limit, names.file);
  value[n] = 0;
  // A value cut within a surrogate pair loses its half.
  while (!Narrow(value, out, TextRoom(capacity)) && n) value[--n] = 0;
  return n;
}

UINT ProfileInt(const char* section, const char* key, int fallback, const char* file) {
  if (!wideCalls) return GetPrivateProfileIntA(section, key, fallback, file);
  ProfileNames names;
  if (!WidenNames(&names, section, key, file)) return (UINT)fallback;
  return GetPrivateProfileIntW(names.section, names.key, fallback, names.file);
}

BOOL WriteProfileText(const char* section, const char* key, const char* value, const char* file) {
  if (!wideCalls) return WritePrivateProfileStringA(section, key, value, file);
  ProfileNames names;
  if (!WidenNames(&names, section, key, file)) return FALSE;
  WIDE_OR_FAIL(value, wideValue, kWideValue, FALSE);
  return WritePrivateProfileStringW(names.section, names.key, wideValue, names.file);
}

char* ScriptTextOf(char* text, uint32_t size, uint32_t* length, int* wideFile) {
  const uint8_t* bytes = (const uint8_t*)text;
  *wideFile = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  *length = size;
  if (!wideCalls) return text;
  uint32_t units = *wideFile ? (size - 2) / 2 : size;
  WCHAR* wide = *wideFile ? (WCHAR*)(text + 2) : (WCHAR*)GlobalAlloc(GMEM_FIXED, units * 2 + 2);
  // Each unit takes at most three bytes of UTF-8, or two of the code page.
  char* own = units < (1u << 28) ? (char*)GlobalAlloc(GMEM_FIXED, units * 3 + 1) : 0;
  if (wide && !*wideFile && units) {
    units = (uint32_t)MultiByteToWideChar(CP_ACP, 0, text, (int)size, wide, (int)units);
  }
  // Line by line, a carriage return alone ending one as a line feed does:
  // the key (up to the first '=') in the code page's bytes, as setup forms
  // the keys it looks for, the rest in UTF-8.
  uint32_t out = 0;
  int sound = wide && own;
  for (uint32_t at = 0; sound && at < units;) {
    uint32_t end = at, equals = units;
    while (end < units && wide[end] != '\n' && wide[end] != '\r') {
      if (wide[end] == '=' && equals == units) equals = end;
      ++end;
    }
    if (end < units) ++end;
    uint32_t keyEnd = equals < end ? equals : end;
    int n = keyEnd > at ? WideCharToMultiByte(CP_ACP, 0, wide + at, (int)(keyEnd - at), own + out,
                                              (int)(units * 3 + 1 - out), 0, 0)
                        : 0;
    sound = keyEnd == at || n > 0;
    out += (uint32_t)n;
    if (sound && keyEnd < end) {
      int32_t m = Utf16ToUtf8((const uint16_t*)wide + keyEnd, end - keyEnd, (uint8_t*)own + out,
                              units * 3 + 1 - out);
      sound = m >= 0;
      out += (uint32_t)m;
    }
    at = end;
  }
  if (wide && !*wideFile) GlobalFree(wide);
  if (!sound) {
    if (own) GlobalFree(own);
    return 0;
  }
  own[out] = 0;
  *length = out;
  return own;
}

uint32_t ScriptFormOf(const char* key, const char* value, int wideFile, char* out,
                      uint32_t capacity) {
  // The key in the code page, the value in setup's own form, and the line end.
  WCHAR wide[kWideValue + 72];
  int keyUnits = MultiByteToWideChar(CP_ACP, 0, key, -1, wide, 64);
  if (keyUnits <= 0) return 0;
  uint32_t units = (uint32_t)keyUnits - 1;
  wide[units++] = '=';
  int32_t valueUnits = Utf8ToUtf16((const uint8_t*)value, TextLength(value),
                                   (uint16_t*)wide + units, kWideValue);
  if (valueUnits < 0) return 0;
  units += (uint32_t)valueUnits;
  wide[units++] = '\r';
  wide[units++] = '\n';
  if (wideFile) {
    if (units * 2 > capacity) return 0;
    MemCopy(out, wide, units * 2);
    return units * 2;
  }
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, wide, (int)units, out, (int)capacity, 0, &lost);
  return n > 0 && !lost ? (uint32_t)n : 0;
}

int CodePageHolds(const char* text) {
  if (!wideCalls) return 1;
  WCHAR wide[kWideValue], back[kWideValue];
  char bytes[3 * kWideValue];
  // The round trip catches both a default character and a best fit, on
  // every system (the flag against best fits is newer than NT 4).
  int same = Widen(text, wide, kWideValue) &&
             WideCharToMultiByte(CP_ACP, 0, wide, -1, bytes, sizeof bytes, 0, 0) &&
             MultiByteToWideChar(CP_ACP, 0, bytes, -1, back, kWideValue);
  for (int i = 0; same && (wide[i] || back[i]); ++i) same = wide[i] == back[i];
  return same;
}
