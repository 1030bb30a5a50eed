#include "src/uninstall/uninstall.h"

#include <windows.h>

#include "src/registration/registry.h"
#include "src/script/keys.h"
#include "src/script/log.h"
#include "src/script/script.h"
#include "src/shell/crt.h"
#include "src/shell/state.h"

// The whole log, read before anything is deleted: the script itself is one
// of the logged files, and the shortcuts come after it in the log.
struct LogCopy {
  char paths[kKeysPerFamily][kTextCapacity];
  unsigned count;
};

static void ReadLog(LogCopy* log) {
  log->count = 0;
  while (log->count < kKeysPerFamily &&
         ReadLogEntry(log->count, log->paths[log->count], setupState.scriptPath)) {
    ++log->count;
  }
}

int UninstallSequence() {
  SetupState* state = &setupState;
  ReadScriptText("Uninstall", "dir", state->defaultDir);
  ReadScriptText("Uninstall", "linkdir", state->licensePath);
  ReadScriptText("Install", "AppName", state->appName);

  // Composed in a message-sized buffer: any name the script can hold fits.
  char text[kMessageCapacity];
  CopyText(text, sizeof text, "Are you sure you want to completely\nremove ");
  AppendCut(text, sizeof text, state->appName);
  AppendCut(text, sizeof text, " from your computer?");
  if (MessageBoxA(0, text, "Uninstall", MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;

  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(LogCopy));
  LogCopy* log = memory ? (LogCopy*)GlobalLock(memory) : 0;
  if (!state->appName[0] || !state->defaultDir[0] || !log) {
    if (memory) GlobalFree(memory);
    MessageBoxA(0, "Uninstall error!  Unable to uninstall!", "Uninstall", MB_ICONERROR);
    return 0;
  }
  ReadLog(log);
  char companyKey[kTextCapacity];
  ReadScriptText("Install", "CompReg", companyKey);

  for (unsigned i = 0; i < log->count; ++i) {
    CopyText(state->logEntry, kTextCapacity, log->paths[i]);
    DeleteFileA(state->logEntry);
  }
  GlobalUnlock(memory);
  GlobalFree(memory);
  RemoveDirectoryA(state->defaultDir);
  RemoveDirectoryA(state->licensePath);
  ApplyRegistryEntries(state, kRegistryRemove, companyKey);

  CopyText(text, sizeof text, state->appName);
  AppendCut(text, sizeof text, " has been uninstalled.");
  if (GetFileAttributesA(state->defaultDir) != INVALID_FILE_ATTRIBUTES) {
    AppendCut(text, sizeof text, "\r\nSome files could not be removed.");
  }
  MessageBoxA(0, text, "Uninstall", MB_OK);
  return 1;
}
