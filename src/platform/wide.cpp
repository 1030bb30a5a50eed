#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/base/utf8.h"

int wideCalls;

// Room for the longest text setup shows: a message, or the switch list.
static const uint32_t kWideText = 1100;
// A path, and a text the profile or the registry holds.
static const uint32_t kWidePath = MAX_PATH;
static const uint32_t kWideValue = 1025;

void ChooseTextCalls() { wideCalls = !(GetVersion() & 0x80000000); }

static uint32_t WideLength(const WCHAR* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

int Widen(const char* text, WCHAR* out, uint32_t capacity) {
  if (!text) return 0;
  return Utf8ToUtf16((const uint8_t*)text, TextLength(text), (uint16_t*)out, capacity) >= 0;
}

int Narrow(const WCHAR* text, char* out, uint32_t capacity) {
  if (Utf16ToUtf8((const uint16_t*)text, WideLength(text), (uint8_t*)out, capacity) >= 0) {
    return 1;
  }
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
  int n = length ? MultiByteToWideChar(CP_ACP, 0, text, (int)length, wide, kWideValue - 1) : 0;
  if (length && !n) return 0;
  wide[n] = 0;
  return Narrow(wide, out, capacity);
}

// Each call: the ANSI form where there is no wide one; else the wide form
// with every text converted, and a text that does not convert (too long
// for its buffer) failing as too long a name.
// A log or link key is the code page's bytes (src/format/keys.h: the
// letters past z), as the profile functions always took it.
static int WidenKey(const char* key, WCHAR* out, uint32_t capacity) {
  return MultiByteToWideChar(CP_ACP, 0, key, -1, out, (int)capacity) != 0;
}

#define WIDE_OR_FAIL(text, buffer, capacity, fails)       \
  WCHAR buffer[capacity];                                  \
  if (!Widen(text, buffer, capacity)) {                    \
    SetLastError(ERROR_FILENAME_EXCED_RANGE);              \
    return fails;                                          \
  }

HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!wideCalls) return CreateFileA(path, access, share, 0, disposition, flags, 0);
  WIDE_OR_FAIL(path, wide, kWidePath, INVALID_HANDLE_VALUE);
  return CreateFileW(wide, access, share, 0, disposition, flags, 0);
}

BOOL DeletePath(const char* path) {
  if (!wideCalls) return DeleteFileA(path);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return DeleteFileW(wide);
}

BOOL MakeFolder(const char* path) {
  if (!wideCalls) return CreateDirectoryA(path, 0);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return CreateDirectoryW(wide, 0);
}

BOOL RemoveFolder(const char* path) {
  if (!wideCalls) return RemoveDirectoryA(path);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return RemoveDirectoryW(wide);
}

DWORD AttributesOf(const char* path) {
  if (!wideCalls) return GetFileAttributesA(path);
  WIDE_OR_FAIL(path, wide, kWidePath, INVALID_FILE_ATTRIBUTES);
  return GetFileAttributesW(wide);
}

BOOL SetAttributesOf(const char* path, DWORD attributes) {
  if (!wideCalls) return SetFileAttributesA(path, attributes);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return SetFileAttributesW(wide, attributes);
}

BOOL MovePath(const char* from, const char* to, DWORD flags) {
  if (!wideCalls) return MoveFileExA(from, to, flags);
  WIDE_OR_FAIL(from, wideFrom, kWidePath, FALSE);
  WIDE_OR_FAIL(to, wideTo, kWidePath, FALSE);
  return MoveFileExW(wideFrom, wideTo, flags);
}

// A wide path the system gave, into path (capacity bytes) as the ANSI
// calls answer: its length, or at least capacity when it does not fit.
static DWORD NarrowAnswer(const WCHAR* wide, DWORD length, char* path, DWORD capacity) {
  if (length == 0 || length >= kWidePath) return length;
  if (!Narrow(wide, path, capacity)) return capacity;
  return TextLength(path);
}

DWORD ModulePath(HMODULE module, char* path, DWORD capacity) {
  if (!wideCalls) return GetModuleFileNameA(module, path, capacity);
  WCHAR wide[kWidePath];
  DWORD length = GetModuleFileNameW(module, wide, kWidePath);
  if (length >= kWidePath) return capacity;
  wide[length] = 0;
  return NarrowAnswer(wide, length, path, capacity);
}

UINT WindowsFolder(char* path, UINT capacity) {
  if (!wideCalls) return GetWindowsDirectoryA(path, capacity);
  WCHAR wide[kWidePath];
  return NarrowAnswer(wide, GetWindowsDirectoryW(wide, kWidePath), path, capacity);
}

UINT SystemFolder(char* path, UINT capacity) {
  if (!wideCalls) return GetSystemDirectoryA(path, capacity);
  WCHAR wide[kWidePath];
  return NarrowAnswer(wide, GetSystemDirectoryW(wide, kWidePath), path, capacity);
}

DWORD TempFolder(DWORD capacity, char* path) {
  if (!wideCalls) return GetTempPathA(capacity, path);
  WCHAR wide[kWidePath];
  return NarrowAnswer(wide, GetTempPathW(kWidePath, wide), path, capacity);
}

DWORD CurrentFolder(DWORD capacity, char* path) {
  if (!wideCalls) return GetCurrentDirectoryA(capacity, path);
  WCHAR wide[kWidePath];
  return NarrowAnswer(wide, GetCurrentDirectoryW(kWidePath, wide), path, capacity);
}

BOOL SetCurrentFolder(const char* path) {
  if (!wideCalls) return SetCurrentDirectoryA(path);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return SetCurrentDirectoryW(wide);
}

char* CommandLineTail() {
  // Setup's own form of the line, kept for the whole run: /D= points into it.
  static char line[3 * kWideText] ZERO_FILLED;
  char* p = GetCommandLineA();
  if (wideCalls) {
    Narrow(GetCommandLineW(), line, sizeof line);
    p = line;
  }
  // Skip the program's own name, quoted or not, and the blanks after it;
  // quotes further on belong to the text.
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

int CompareNoCase(const char* a, const char* b) {
  if (!wideCalls) return lstrcmpiA(a, b);
  WCHAR wideA[kWideValue], wideB[kWideValue];
  if (!Widen(a, wideA, kWideValue) || !Widen(b, wideB, kWideValue)) return lstrcmpiA(a, b);
  return lstrcmpiW(wideA, wideB);
}

DWORD ProfileText(const char* section, const char* key, const char* fallback, char* out,
                  DWORD capacity, const char* file) {
  if (!wideCalls) return GetPrivateProfileStringA(section, key, fallback, out, capacity, file);
  WIDE_OR_FAIL(section, wideSection, 64, 0);
  WCHAR wideKey[64];
  if (!WidenKey(key, wideKey, 64)) return 0;
  WIDE_OR_FAIL(fallback, wideFallback, 8, 0);
  WIDE_OR_FAIL(file, wideFile, kWidePath, 0);
  // The limit counts characters, as the ANSI call counts bytes.
  WCHAR value[kWideValue];
  DWORD limit = capacity < kWideValue ? capacity : kWideValue;
  DWORD n = GetPrivateProfileStringW(wideSection, wideKey, wideFallback, value, limit, wideFile);
  value[n] = 0;
  // A value that does not fit the buffer in UTF-8 is cut at a character.
  while (!Narrow(value, out, capacity) && n) value[--n] = 0;
  return TextLength(out);
}

UINT ProfileInt(const char* section, const char* key, int fallback, const char* file) {
  if (!wideCalls) return GetPrivateProfileIntA(section, key, fallback, file);
  WIDE_OR_FAIL(section, wideSection, 64, (UINT)fallback);
  WCHAR wideKey[64];
  if (!WidenKey(key, wideKey, 64)) return (UINT)fallback;
  WIDE_OR_FAIL(file, wideFile, kWidePath, (UINT)fallback);
  return GetPrivateProfileIntW(wideSection, wideKey, fallback, wideFile);
}

BOOL WriteProfileText(const char* section, const char* key, const char* value, const char* file) {
  if (!wideCalls) return WritePrivateProfileStringA(section, key, value, file);
  WIDE_OR_FAIL(section, wideSection, 64, FALSE);
  WCHAR wideKey[64];
  if (!WidenKey(key, wideKey, 64)) return FALSE;
  WIDE_OR_FAIL(value, wideValue, kWideValue, FALSE);
  WIDE_OR_FAIL(file, wideFile, kWidePath, FALSE);
  return WritePrivateProfileStringW(wideSection, wideKey, wideValue, wideFile);
}

LONG KeyCreate(HKEY hive, const char* path, HKEY* key) {
  if (!wideCalls) return RegCreateKeyExA(hive, path, 0, 0, 0, KEY_ALL_ACCESS, 0, key, 0);
  WIDE_OR_FAIL(path, wide, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegCreateKeyExW(hive, wide, 0, 0, 0, KEY_ALL_ACCESS, 0, key, 0);
}

LONG KeyOpen(HKEY hive, const char* path, REGSAM access, HKEY* key) {
  if (!wideCalls) return RegOpenKeyExA(hive, path, 0, access, key);
  WIDE_OR_FAIL(path, wide, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegOpenKeyExW(hive, wide, 0, access, key);
}

LONG KeyDelete(HKEY key, const char* path) {
  if (!wideCalls) return RegDeleteKeyA(key, path);
  WIDE_OR_FAIL(path, wide, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegDeleteKeyW(key, wide);
}

LONG ValueSetText(HKEY key, const char* name, const char* text) {
  // The terminating NUL is stored with the text.
  if (!wideCalls) {
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, TextLength(text) + 1);
  }
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  WIDE_OR_FAIL(text, wideText, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegSetValueExW(key, wideName, 0, REG_SZ, (const BYTE*)wideText,
                        (WideLength(wideText) + 1) * sizeof(WCHAR));
}

LONG ValueSetNumber(HKEY key, const char* name, DWORD number) {
  if (!wideCalls) return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&number, sizeof number);
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegSetValueExW(key, wideName, 0, REG_DWORD, (const BYTE*)&number, sizeof number);
}

LONG ValueDelete(HKEY key, const char* name) {
  if (!wideCalls) return RegDeleteValueA(key, name);
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegDeleteValueW(key, wideName);
}

LONG ValueText(HKEY key, const char* name, char* out, DWORD capacity) {
  // Read once into zeros, and one short of them: a text without its
  // terminator still ends.
  if (!wideCalls) {
    DWORD size = capacity - 1;
    return RegQueryValueExA(key, name, 0, 0, (BYTE*)out, &size);
  }
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  WCHAR value[kWideValue];
  MemFill(value, 0, sizeof value);
  DWORD size = (capacity < kWideValue ? capacity - 1 : kWideValue - 1) * sizeof(WCHAR);
  LONG result = RegQueryValueExW(key, wideName, 0, 0, (BYTE*)value, &size);
  if (result == ERROR_SUCCESS && !Narrow(value, out, capacity)) result = ERROR_MORE_DATA;
  return result;
}

int ShowMessage(HWND owner, const char* text, const char* caption, UINT flags) {
  if (!wideCalls) return MessageBoxA(owner, text, caption, flags);
  WCHAR wideText[kWideText], wideCaption[kWideValue];
  if (!Widen(text, wideText, kWideText) || !Widen(caption, wideCaption, kWideValue)) {
    return MessageBoxA(owner, text, caption, flags);
  }
  return MessageBoxW(owner, wideText, wideCaption, flags);
}

BOOL SetWindowTextOf(HWND window, const char* text) {
  if (!wideCalls) return SetWindowTextA(window, text);
  WCHAR wide[kWideText];
  if (!Widen(text, wide, kWideText)) return SetWindowTextA(window, text);
  return SetWindowTextW(window, wide);
}

BOOL SetItemText(HWND dialog, int item, const char* text) {
  return SetWindowTextOf(GetDlgItem(dialog, item), text);
}

UINT ItemText(HWND dialog, int item, char* out, int capacity) {
  if (!wideCalls) return GetDlgItemTextA(dialog, item, out, capacity);
  WCHAR wide[kWideText];
  UINT n = GetDlgItemTextW(dialog, item, wide, capacity < (int)kWideText ? capacity : kWideText);
  wide[n] = 0;
  while (!Narrow(wide, out, capacity) && n) wide[--n] = 0;
  return TextLength(out);
}

int DrawTextIn(HDC dc, const char* text, RECT* rect, UINT format) {
  if (!wideCalls) return DrawTextA(dc, text, -1, rect, format);
  WCHAR wide[kWideValue];
  if (!Widen(text, wide, kWideValue)) return DrawTextA(dc, text, -1, rect, format);
  return DrawTextW(dc, wide, -1, rect, format);
}

BOOL SetItemFileText(HWND dialog, int item, const char* text, uint32_t length) {
  if (!wideCalls) return SetDlgItemTextA(dialog, item, text);
  WCHAR* wide = (WCHAR*)GlobalAlloc(GMEM_FIXED, (length + 1) * sizeof(WCHAR));
  if (!wide) return SetDlgItemTextA(dialog, item, text);
  const uint8_t* bytes = (const uint8_t*)text;
  int32_t n = -1;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    n = Utf8ToUtf16(bytes + 3, length - 3, (uint16_t*)wide, length + 1);
  }
  if (n < 0) {
    n = length ? MultiByteToWideChar(CP_ACP, 0, text, (int)length, wide, (int)length) : 0;
    wide[n] = 0;
  }
  BOOL shown = SetDlgItemTextW(dialog, item, wide);
  GlobalFree(wide);
  return shown;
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

UINT TempFileIn(const char* dir, char* probe) {
  if (!wideCalls) return GetTempFileNameA(dir, "vl", 0, probe);
  WIDE_OR_FAIL(dir, wideDir, kWidePath, 0);
  WCHAR found[kWidePath];
  UINT made = GetTempFileNameW(wideDir, L"vl", 0, found);
  return made && Narrow(found, probe, 3 * kWidePath) ? made : 0;
}

BOOL FreeSpaceOf(const char* path, ULARGE_INTEGER* room) {
  if (!wideCalls) return GetDiskFreeSpaceExA(path, room, 0, 0);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return GetDiskFreeSpaceExW(wide, room, 0, 0);
}

LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return wideCalls ? DefWindowProcW(window, message, wParam, lParam)
                   : DefWindowProcA(window, message, wParam, lParam);
}

ATOM RegisterWindowClass(const WNDCLASSA* windowClass) {
  if (!wideCalls) return RegisterClassA(windowClass);
  // The same record but for the name, which the system copies.
  WNDCLASSW wide;
  MemCopy(&wide, windowClass, sizeof wide);
  WCHAR name[64];
  if (!Widen(windowClass->lpszClassName, name, 64)) return 0;
  wide.lpszClassName = name;
  return RegisterClassW(&wide);
}

HWND MakeTopWindow(const char* className, const char* title, DWORD style, int width, int height,
                   HINSTANCE instance) {
  if (!wideCalls) {
    return CreateWindowExA(0, className, title, style, 0, 0, width, height, 0, 0, instance, 0);
  }
  WCHAR wideClass[64], wideTitle[kWideValue];
  if (!Widen(className, wideClass, 64) || !Widen(title, wideTitle, kWideValue)) return 0;
  return CreateWindowExW(0, wideClass, wideTitle, style, 0, 0, width, height, 0, 0, instance, 0);
}

HWND MakeDialog(HINSTANCE instance, int id, HWND owner, DLGPROC procedure) {
  return wideCalls ? CreateDialogParamW(instance, MAKEINTRESOURCEW(id), owner, procedure, 0)
                   : CreateDialogParamA(instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
}

INT_PTR RunDialog(HINSTANCE instance, int id, HWND owner, DLGPROC procedure) {
  return wideCalls ? DialogBoxParamW(instance, MAKEINTRESOURCEW(id), owner, procedure, 0)
                   : DialogBoxParamA(instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
}
