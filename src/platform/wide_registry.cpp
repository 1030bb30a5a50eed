// The registry.
#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/platform/wide_call.h"

// Registry keys and values are created, opened, read, written and deleted here, through the wide
// calls when wideCalls is set and the ANSI calls otherwise. On the wide path a name is first
// converted into a stack buffer, and one that does not convert gives ERROR_FILENAME_EXCED_RANGE
// with no registry call made. Both deletions go through OneName. Both writers end in SetValue,
// which converts the name but hands the data on untouched, so text must reach it already in the
// form of the chosen call.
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

// The calls that take a key and one name, by one routine.
typedef LONG(WINAPI* OneNameA)(HKEY, LPCSTR);
typedef LONG(WINAPI* OneNameW)(HKEY, LPCWSTR);

static LONG OneName(HKEY key, const char* name, OneNameA ansi, OneNameW wide) {
  if (!wideCalls) return ansi(key, name);
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return wide(key, wideName);
}

LONG KeyDelete(HKEY key, const char* path) { return OneName(key, path, RegDeleteKeyA, RegDeleteKeyW); }

LONG ValueDelete(HKEY key, const char* name) {
  return OneName(key, name, RegDeleteValueA, RegDeleteValueW);
}

// A value of either type under name: the data as given.
static LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
  if (!wideCalls) return RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  return RegSetValueExW(key, wideName, 0, type, (const BYTE*)data, size);
}

LONG ValueSetText(HKEY key, const char* name, const char* text) {
  // The terminating NUL is stored with the text.
  if (!wideCalls) return SetValue(key, name, REG_SZ, text, TextLength(text) + 1);
  WIDE_OR_FAIL(text, wideText, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  // The size is in bytes and counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  return SetValue(key, name, REG_SZ, wideText, (WideLength(wideText) + 1) * sizeof(WCHAR));
}

LONG ValueSetNumber(HKEY key, const char* name, DWORD number) {
  return SetValue(key, name, REG_DWORD, &number, sizeof number);
}

LONG ValueText(HKEY key, const char* name, char* out, DWORD capacity) {
  // Read once into zeros, and one short of them: a text without its
  // terminator still ends.
  if (!wideCalls) {
    // The last byte of out is never written here, so the caller must pass it zeroed, and capacity
    // must be at least 1 or the size wraps.
    DWORD size = capacity - 1;
    return RegQueryValueExA(key, name, 0, 0, (BYTE*)out, &size);
  }
  WIDE_OR_FAIL(name, wideName, kWideValue, ERROR_FILENAME_EXCED_RANGE);
  WCHAR value[kWideValue];
  MemFill(value, 0, sizeof value);
  DWORD size = (capacity < kWideValue ? capacity - 1 : kWideValue - 1) * sizeof(WCHAR);
  LONG result = RegQueryValueExW(key, wideName, 0, 0, (BYTE*)value, &size);
  // A value that fitted in units can still outgrow out, since one unit may take three bytes of
  // UTF-8; that counts as a failed read.
  if (result == ERROR_SUCCESS && !Narrow(value, out, TextRoom(capacity))) result = ERROR_MORE_DATA;
  return result;
}
