#include "src/uninstall/uninstall.h"

#include <windows.h>

#include "src/archive/folders.h"
#include "src/base/crt.h"
#include "src/format/keys.h"
#include "src/platform/wide.h"
#include "src/registration/registry.h"
#include "src/script/log.h"
#include "src/script/script.h"
#include "src/shell/scope.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"

// Whether path lies below the directory dir of the given length.
static int IsBelow(char* path, const char* dir, uint32_t length) {
  if (TextLength(path) <= length || path[length] != '\\') return 0;
  path[length] = 0;
  int below = CompareNoCase(path, dir) == 0;
  path[length] = '\\';
  return below;
}

int UninstallSequence() {
  SetupState* state = &setupState;
  ReadScriptText("Uninstall", "dir", state->defaultDir);
  ReadScriptText("Uninstall", "linkdir", state->licensePath);
  ReadScriptText("Install", "AppName", state->appName);
  // The script says where the entry and the registrations are.
  state->perUser = ReadsPerUser();

  // Composed in a message-sized buffer: any name the script can hold fits.
  char text[TextRoom(kMessageCapacity)];
  CopyText(text, kMessageCapacity, "Are you sure you want to completely\nremove ");
  AppendCut(text, kMessageCapacity, state->appName);
  AppendCut(text, kMessageCapacity, " from your computer?");
  if (Say(0, text, "Uninstall", MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;

  // The whole log is read before anything is deleted: the script itself is
  // one of the logged files, and the shortcuts come after it in the log.
  LogCopy log;
  if (!state->appName[0] || !state->defaultDir[0] || !ReadLog(state->scriptPath, &log)) {
    Say(0, "Uninstall error!  Unable to uninstall!", "Uninstall", MB_ICONERROR);
    return 0;
  }
  char companyKey[TextRoom(kTextCapacity)];
  ReadScriptText("Install", "CompReg", companyKey);
  // Run by setup (only setup sets the instance), to move the product to
  // another directory: the user's settings stay. Without a company the
  // settings key is passed over.
  if (state->instance) companyKey[0] = 0;

  uint32_t dirLength = TextLength(state->defaultDir);
  int removed = 1;
  for (uint32_t i = 0; i < log.count; ++i) {
    CopyLogPath(&log, i, state->logEntry);
    // A file already gone counts as removed. Looked for only when the
    // delete fails: under Wine a name that is not there costs a read of
    // its whole folder.
    if (!DeletePath(state->logEntry) &&
        AttributesOf(state->logEntry) != INVALID_FILE_ATTRIBUTES) {
      removed = 0;
    }
    // Folders that held only the product's files go with the last of them,
    // but nothing above the install directory.
    if (IsBelow(state->logEntry, state->defaultDir, dirLength)) {
      RemoveEmptyDirectories(state->logEntry, dirLength);
    }
  }
  ReleaseLog(&log);
  RemoveFolder(state->defaultDir);
  RemoveFolder(state->licensePath);
  ApplyRegistryEntries(state, kRegistryRemove, companyKey);

  CopyText(text, kMessageCapacity, state->appName);
  AppendCut(text, kMessageCapacity, " has been uninstalled.");
  if (AttributesOf(state->defaultDir) != INVALID_FILE_ATTRIBUTES) {
    AppendCut(text, kMessageCapacity, "\r\nSome files could not be removed.");
  }
  Say(0, text, "Uninstall", MB_OK);
  return removed;
}
