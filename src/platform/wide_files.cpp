// Files, folders, the module path and the command line.
#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/platform/wide_call.h"

HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!wideCalls) return CreateFileA(path, access, share, 0, disposition, flags, 0);
  WIDE_OR_FAIL(path, wide, kWidePath, INVALID_HANDLE_VALUE);
  return CreateFileW(wide, access, share, 0, disposition, flags, 0);
}

// The calls that take one path and nothing else, by one routine: the form
// the system has, the wide one with the path converted.
typedef DWORD(WINAPI* OnePathA)(LPCSTR);
typedef DWORD(WINAPI* OnePathW)(LPCWSTR);

static DWORD OnePath(const char* path, OnePathA ansi, OnePathW wide, DWORD fails) {
  if (!wideCalls) return ansi(path);
  WIDE_OR_FAIL(path, widePath, kWidePath, fails);
  return wide(widePath);
}

BOOL DeletePath(const char* path) {
  return OnePath(path, (OnePathA)DeleteFileA, (OnePathW)DeleteFileW, FALSE);
}

BOOL MakeFolder(const char* path) {
  if (!wideCalls) return CreateDirectoryA(path, 0);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return CreateDirectoryW(wide, 0);
}

BOOL RemoveFolder(const char* path) {
  return OnePath(path, (OnePathA)RemoveDirectoryA, (OnePathW)RemoveDirectoryW, FALSE);
}

DWORD AttributesOf(const char* path) {
  return OnePath(path, GetFileAttributesA, GetFileAttributesW, INVALID_FILE_ATTRIBUTES);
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

BOOL SetCurrentFolder(const char* path) {
  return OnePath(path, (OnePathA)SetCurrentDirectoryA, (OnePathW)SetCurrentDirectoryW, FALSE);
}

// A wide path the system gave (length units), into path (capacity units)
// as the ANSI calls answer: its length, or at least capacity when it does
// not fit.
static DWORD NarrowAnswer(const WCHAR* wide, DWORD length, char* path, DWORD capacity) {
  if (length == 0 || length >= kWidePath) return length;
  if (length >= capacity || !Narrow(wide, path, TextRoom(capacity))) return capacity;
  return length;
}

DWORD ModulePath(HMODULE module, char* path, DWORD capacity) {
  if (!wideCalls) return GetModuleFileNameA(module, path, capacity);
  WCHAR wide[kWidePath];
  DWORD length = GetModuleFileNameW(module, wide, kWidePath);
  if (length >= kWidePath) return capacity;
  wide[length] = 0;
  return NarrowAnswer(wide, length, path, capacity);
}

// The calls that fill a folder's path, by one routine for each order of
// their arguments.
typedef UINT(WINAPI* FolderA)(LPSTR, UINT);
typedef UINT(WINAPI* FolderW)(LPWSTR, UINT);
typedef DWORD(WINAPI* SizedFolderA)(DWORD, LPSTR);
typedef DWORD(WINAPI* SizedFolderW)(DWORD, LPWSTR);

static UINT Folder(char* path, UINT capacity, FolderA ansi, FolderW wide) {
  if (!wideCalls) return ansi(path, capacity);
  WCHAR widePath[kWidePath];
  return NarrowAnswer(widePath, wide(widePath, kWidePath), path, capacity);
}

static DWORD SizedFolder(DWORD capacity, char* path, SizedFolderA ansi, SizedFolderW wide) {
  if (!wideCalls) return ansi(capacity, path);
  WCHAR widePath[kWidePath];
  return NarrowAnswer(widePath, wide(kWidePath, widePath), path, capacity);
}

UINT WindowsFolder(char* path, UINT capacity) {
  return Folder(path, capacity, GetWindowsDirectoryA, GetWindowsDirectoryW);
}

UINT SystemFolder(char* path, UINT capacity) {
  return Folder(path, capacity, GetSystemDirectoryA, GetSystemDirectoryW);
}

DWORD TempFolder(DWORD capacity, char* path) {
  return SizedFolder(capacity, path, GetTempPathA, GetTempPathW);
}

DWORD CurrentFolder(DWORD capacity, char* path) {
  return SizedFolder(capacity, path, GetCurrentDirectoryA, GetCurrentDirectoryW);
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
  return made && Narrow(found, probe, TextRoom(MAX_PATH)) ? made : 0;
}

BOOL FreeSpaceOf(const char* path, ULARGE_INTEGER* room) {
  if (!wideCalls) return GetDiskFreeSpaceExA(path, room, 0, 0);
  WIDE_OR_FAIL(path, wide, kWidePath, FALSE);
  return GetDiskFreeSpaceExW(wide, room, 0, 0);
}
