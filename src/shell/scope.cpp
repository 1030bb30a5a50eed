#include "src/shell/scope.h"

#include <shlobj.h>

#include "src/script/script.h"
#include "src/shell/crt.h"
#include "src/shell/libraries.h"

// The per-user counterpart of Common Files: where the uninstaller that all
// of this user's per-user products share lies, outside any install folder
// (a running program cannot delete its own file).
static const char kCommonTail[] = "\\Programs\\Common";

int ReadsPerUser() {
  char scope[kScriptTextLimit];
  ReadScriptText("Install", "Scope", scope);
  return lstrcmpiA(scope, "user") == 0;
}

HKEY ProductHive() { return setupState.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

enum FolderResult { kFolderFound, kFolderUnknown, kFolderNotAnsi };

// The shell folder csidl into folder (kTextCapacity bytes). Where the
// system keeps paths in Unicode, the ANSI call gives a lossy form of a
// name the code page cannot hold ('?' or a look-alike letter): the wide
// form is taken too, and the folder refused unless it comes back whole
// through the code page. Looked up at run time, so that a shell without
// the wide call still loads the stub.
static FolderResult ReadUserFolder(int csidl, char* folder) {
  LPITEMIDLIST list;
  if (FAILED(SpecialFolderLocation(csidl, &list))) return kFolderUnknown;
  char found[MAX_PATH];
  FolderResult result = PathFromIdList(list, found) && found[0] &&
                                CopyText(folder, kTextCapacity, found)
                            ? kFolderFound
                            : kFolderUnknown;
  typedef BOOL(WINAPI * WidePathCall)(LPCITEMIDLIST, LPWSTR);
  WidePathCall widePath = (WidePathCall)(void*)SystemProcedure("shell32.dll", "SHGetPathFromIDListW");
  WCHAR wide[MAX_PATH], back[MAX_PATH];
  if (result == kFolderFound && widePath && widePath(list, wide)) {
    // The round trip catches both a default character and a best fit, on
    // every system (the flag against best fits is newer than NT 4).
    int same = WideCharToMultiByte(CP_ACP, 0, wide, -1, found, sizeof found, 0, 0) &&
               MultiByteToWideChar(CP_ACP, 0, found, -1, back, MAX_PATH);
    for (int i = 0; same && (wide[i] || back[i]); ++i) same = wide[i] == back[i];
    if (!same) result = kFolderNotAnsi;
  }
  FreeComMemory(list);
  return result;
}

const char* PrepareUserScope(SetupState* state) {
  char local[kTextCapacity], programs[kTextCapacity];
  // Windows 2000 is the first to keep local application data and to list
  // the user's own uninstall entries.
  DWORD version = GetVersion();
  FolderResult found = (version & 0x80000000) || (BYTE)version < 5
                           ? kFolderUnknown
                           : ReadUserFolder(CSIDL_LOCAL_APPDATA, local);
  if (found == kFolderFound) found = ReadUserFolder(CSIDL_PROGRAMS, programs);
  if (found == kFolderUnknown) {
    exitCode = kExitOldWindows;
    return "This setup installs for the current user alone, which needs Windows 2000 or later.\n"
           "Nothing was installed.";
  }
  if (found == kFolderNotAnsi) {
    exitCode = kExitNotAnsi;
    return "The path of your user folders holds characters that this system's code page "
           "cannot show, and setup cannot write there.\nNothing was installed.";
  }
  // Blanks or a relative path: a folder in the user's programs folder.
  const char* dir = state->defaultDir;
  if ((dir[0] && dir[1] == ':') || (dir[0] == '\\' && dir[1] == '\\')) return 0;
  char composed[kTextCapacity];
  if (CopyText(composed, sizeof composed, local) &&
      AppendText(composed, sizeof composed, "\\Programs\\") &&
      AppendText(composed, sizeof composed, dir[0] ? dir : state->appName)) {
    CopyText(state->defaultDir, kTextCapacity, composed);
  }
  return 0;
}

int ReadUninstallerDir(char* dir) {
  if (!setupState.perUser) return ReadWindowsDirectory(dir);
  if (ReadUserFolder(CSIDL_LOCAL_APPDATA, dir) == kFolderFound &&
      AppendText(dir, kTextCapacity, kCommonTail)) {
    return 1;
  }
  dir[0] = 0;
  return 0;
}
