#include "src/shell/scope.h"

#include <shlobj.h>

#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/script/script.h"
#include "src/shell/libraries.h"

// The per-user counterpart of Common Files: where the uninstaller that all
// of this user's per-user products share lies, outside any install folder
// (a running program cannot delete its own file).
static const char kCommonTail[] = "\\Programs\\Common";

int ReadsPerUser() {
  char scope[TextRoom(kScriptTextLimit)];
  ReadScriptText("Install", "Scope", scope);
  return CompareNoCase(scope, "user") == 0;
}

HKEY ProductHive() { return setupState.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The shell folder csidl into folder (kTextCapacity units), in full:
// through the wide call where the system has one, so that a user name in
// any script gives its own folder. Looked up at run time, so that a shell
// without the call still loads the stub.
static int ReadUserFolder(int csidl, char* folder) {
  LPITEMIDLIST list;
  if (FAILED(SpecialFolderLocation(csidl, &list))) return 0;
  int found = PathFromIdList(list, folder, kTextCapacity) && folder[0];
  FreeComMemory(list);
  return found;
}

const char* PrepareUserScope(SetupState* state) {
  char local[TextRoom(kTextCapacity)], programs[TextRoom(kTextCapacity)];
  // Windows 2000 is the first to keep local application data and to list
  // the user's own uninstall entries.
  DWORD version = GetVersion();
  int found = !(version & 0x80000000) && (BYTE)version >= 5 &&
              ReadUserFolder(CSIDL_LOCAL_APPDATA, local) &&
              ReadUserFolder(CSIDL_PROGRAMS, programs);
  if (!found) {
    exitCode = kExitOldWindows;
    return "This setup installs for the current user alone, which needs Windows 2000 or later.\n"
           "Nothing was installed.";
  }
  // Blanks or a relative path: a folder in the user's programs folder.
  const char* dir = state->defaultDir;
  if ((dir[0] && dir[1] == ':') || (dir[0] == '\\' && dir[1] == '\\')) return 0;
  char composed[TextRoom(kTextCapacity)];
  if (CopyText(composed, kTextCapacity, local) &&
      AppendText(composed, kTextCapacity, "\\Programs\\") &&
      AppendText(composed, kTextCapacity, dir[0] ? dir : state->appName)) {
    CopyText(state->defaultDir, kTextCapacity, composed);
  }
  return 0;
}

int ReadUninstallerDir(char* dir) {
  if (!setupState.perUser) return ReadWindowsDirectory(dir);
  if (ReadUserFolder(CSIDL_LOCAL_APPDATA, dir) &&
      AppendText(dir, kTextCapacity, kCommonTail)) {
    return 1;
  }
  dir[0] = 0;
  return 0;
}
