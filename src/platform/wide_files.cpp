// Files, folders, the module path and the command line.
#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/platform/wide_call.h"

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
