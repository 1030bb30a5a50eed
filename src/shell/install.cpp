#include "src/shell/install.h"

#include "src/archive/extract.h"
#include "src/archive/folders.h"
#include "src/archive/placed.h"
#include "src/base/crt.h"
#include "src/format/keys.h"
#include "src/platform/wide.h"
#include "src/registration/registry.h"
#include "src/registration/shortcuts.h"
#include "src/script/log.h"
#include "src/script/script.h"
#include "src/shell/hooks.h"
#include "src/shell/libraries.h"
#include "src/shell/progress.h"
#include "src/shell/scope.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"
#include "src/uninstall/uninstall.h"
#include "src/wizard/wizard.h"

#include <shlobj.h>

static const UINT kCleanupTimer = 1;
static const UINT kCleanupDelay = 10000;

// The longest product name whose question, captions and completion message
// all fit their buffers.
static const uint32_t kMaxAppName = 125;

// Replaces a file of an earlier installation: the log it was named in is
// merged into the new one.
static const DWORD kMoveReplacing = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;

// Builds base + tail in path; 0 when it does not fit.
static int JoinPath(char* path, const char* base, const char* tail) {
  return CopyText(path, kTextCapacity, base) && AppendText(path, kTextCapacity, tail);
}

// The folder the program group goes in, with a trailing backslash: the
// shell's all-users Programs folder, else the user's, else the Start Menu
// inside the Windows directory, where the first shells keep it; for a
// per-user setup the user's alone. Asked through the item-list calls,
// which every 32-bit shell has.
static int ProgramsFolder(char* folder, const char* windowsDir) {
  static const int kFolders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS};
  for (int csidl : kFolders) {
    if (setupState.perUser && csidl == CSIDL_COMMON_PROGRAMS) continue;
    LPITEMIDLIST list;
    if (FAILED(SpecialFolderLocation(csidl, &list))) continue;
    char found[TextRoom(kTextCapacity)];
    BOOL named = PathFromIdList(list, found, kTextCapacity);
    FreeComMemory(list);
    if (named && found[0] && JoinPath(folder, found, "\\")) return 1;
  }
  return !setupState.perUser && JoinPath(folder, windowsDir, "\\Start Menu\\Programs\\");
}

// Shows the progress window over the backdrop while the files are written,
// and takes it away before any message that follows.
static int PayloadFileLoop(HWND window, SetupState* state) {
  int fileNum = ReadScriptInt("Install", "FileNum", 0);
  // A silent run has no backdrop, and shows no progress either.
  if (window) ShowProgress(window);
  int result = ExtractPayloadFiles(state->instance, state->installDir, fileNum,
                                   state->scriptPath, &shellHooks);
  HideProgress();
  return result;
}

// Description of a shortcut: its file name without the extension.
static void CutAtLastDot(char* text) {
  char* dot = 0;
  for (char* p = text; *p; ++p) {
    if (*p == '.') dot = p;
  }
  if (dot) *dot = 0;
}

// Builds a [Links] pair's target path and shortcut path; 0 for a pair that
// is passed over rather than logged under a cut path: one whose paths would
// not fit, or without a shortcut file name.
static int ComposeShortcut(char* targetPath, char* linkPath, const char* groupFolder,
                           const char* target, const char* fileName) {
  return fileName[0] && JoinPath(targetPath, setupState.installDir, "\\") &&
         AppendText(targetPath, kTextCapacity, target) && JoinPath(linkPath, groupFolder, fileName);
}

// Creates and logs one shortcut per [Links] pair; logKey continues the log.
static void LinksLoop(const char* groupFolder, char* logKey) {
  char target[TextRoom(kTextCapacity)], fileName[TextRoom(kTextCapacity)];
  for (unsigned index = 0; ReadLinkPair(index, target, fileName); ++index) {
    if (!ComposeShortcut(setupState.caption, setupState.licensePath, groupFolder, target,
                         fileName)) {
      continue;
    }
    if (!WriteLogEntry(logKey, setupState.licensePath, setupState.scriptPath)) return;
    CutAtLastDot(fileName);
    CreateShortcut(setupState.caption, fileName, setupState.licensePath);
    LogStep("Shortcut", setupState.licensePath);
  }
}

// The program group folder; 0 when it does not fit.
static int ComposeGroupFolder(char* path, const char* windowsDir, const char* appName) {
  return ProgramsFolder(path, windowsDir) && AppendText(path, kTextCapacity, appName);
}

static void ComposeCompletion(char* text, const char* name) {
  text[0] = 0;
  AppendCut(text, kMessageCapacity, name);
  AppendCut(text, kMessageCapacity, " Setup is complete.  To run ");
  AppendCut(text, kMessageCapacity, name);
  AppendCut(text, kMessageCapacity,
            ", click its menu\nitem on the Start Menu.  If you need help getting started,\n"
            "click the ");
  AppendCut(text, kMessageCapacity, name);
  AppendCut(text, kMessageCapacity, " Help menu item there.");
}

static void Abandon(SetupState* state) {
  DeletePath(state->scriptPath);
  DeletePath(state->licensePath);
}

// An unattended run in place of the wizard: whoever gave the command
// accepted the licence, and the directory (/D=, else DefDir) is checked as
// the Where page checks a typed one.
static int TakeDirSwitch(char* installDir) {
  if (dirSwitch) {
    installDir[0] = 0;
    AppendCut(installDir, kDirCapacity, dirSwitch);
    // Blanks at the end of the command line are no part of the name.
    for (uint32_t n = TextLength(installDir); n && installDir[n - 1] == ' ';) installDir[--n] = 0;
  }
  return AcceptInstallDir(0);
}

static int InstallSequence(HWND window, SetupState* state) {
  ReadScriptText("Install", "DefDir", state->defaultDir);
  ReadScriptText("Install", "AppName", state->appName);
  ReadScriptText("Install", "AppBy", state->appBy);
  state->perUser = ReadsPerUser();
  const char* scopeRefusal = state->perUser ? PrepareUserScope(state) : 0;
  // An installed product is offered its own directory again.
  ReadEarlierInstallDir();
  CopyText(state->installDir, kDirCapacity, earlierDir[0] ? earlierDir : state->defaultDir);
  CopyText(state->caption, kTextCapacity, state->appName);
  AppendCut(state->caption, kTextCapacity, " Setup");

  // Without a name there would be no uninstall entry, and the uninstaller
  // refuses such a script: nothing could remove what setup placed.
  uint32_t nameLength = TextUnits(state->appName);
  if (nameLength == 0 || nameLength > kMaxAppName || scopeRefusal) {
    Say(window,
        scopeRefusal ? scopeRefusal
        : nameLength ? "The product name in the setup script is too long."
                     : "The setup script names no product.",
        "Setup Error", MB_OK | MB_ICONERROR);
    Abandon(state);
    return 0;
  }
  char question[TextRoom(kTextCapacity)];
  CopyText(question, kTextCapacity, "If you have a previous version of ");
  AppendCut(question, kTextCapacity, state->appName);
  AppendCut(question, kTextCapacity,
            " running,\nyou must exit it before running this setup program.  Continue?");

  SetWindowTextOf(window, state->caption);
  ShowWindow(window, SW_SHOWMAXIMIZED);
  UpdateWindow(window);

  // Unowned, yet kept above the backdrop (system-modal: topmost). The
  // Where page has proven installDir by the time the wizard is finished.
  if (Say(0, question, state->caption, MB_ICONQUESTION | MB_YESNO | MB_SYSTEMMODAL) != IDYES ||
      !(runMode ? TakeDirSwitch(state->installDir) : RunWizard(window))) {
    Abandon(state);
    return 0;
  }

  // The directory is final: an earlier installation elsewhere goes before
  // the first file is written, so that the one uninstall entry describes
  // one installation. Into the same directory the logs are merged instead.
  if (MovesEarlierInstallation()) {
    static SetupState saved ZERO_FILLED;
    saved = *state;
    RunMode mode = runMode;
    runMode = kRunSilent;
    if (JoinPath(state->scriptPath, earlierDir, "\\Uninstal.inf")) UninstallSequence();
    runMode = mode;
    *state = saved;
  }

  // The Windows directory, or the per-user uninstaller's folder.
  char windowsDir[TextRoom(kTextCapacity)];
  int haveWindowsDir = ReadUninstallerDir(windowsDir);

  if (!PayloadFileLoop(window, state)) {
    if (PlacementCancelled()) {
      // The user gave up at a file that could not be written: nothing of
      // this run stays, and nothing has been registered yet.
      TakeBackPlaced();
      Abandon(state);
      exitCode = kExitWriteFailed;
      Say(window, "Setup was cancelled. Nothing was installed.", "Setup Error",
          MB_OK | MB_ICONERROR);
      return 0;
    }
    Say(window, "Setup Error!", "Setup Error", MB_OK);
    return 0;
  }

  char logKey[kKeyCapacity];
  char path[TextRoom(kTextCapacity)];
  // Without payload files nothing has made the install directory yet, and
  // the licence and the script could not be moved into it.
  if (JoinPath(path, state->installDir, "\\")) CreateDirectoriesOf(path);
  FindFreeLogKey(logKey, state->scriptPath);
  JoinPath(path, state->installDir, "\\License.txt");
  MovePath(state->licensePath, path, kMoveReplacing);
  WriteLogEntry(logKey, path, state->scriptPath);
  JoinPath(path, state->installDir, "\\Uninstal.inf");
  WriteLogEntry(logKey, path, state->scriptPath);
  WriteScriptText("Uninstall", "dir", state->installDir);

  if (haveWindowsDir && JoinPath(path, windowsDir, "\\Vluninst.exe")) {
    if (state->perUser) CreateDirectoriesOf(path);
    ExtractEntry(state->instance, path, kStubCopy, state->scriptPath, &shellHooks);
  }
  ApplyRegistryEntries(state, kRegistryInstall);
  RequestRunOnce(kRunOnceNow);

  if (haveWindowsDir && ComposeGroupFolder(path, windowsDir, state->appName)) {
    MakeFolder(path);
    WriteScriptText("Uninstall", "linkdir", path);
    if (AppendText(path, kTextCapacity, "\\")) LinksLoop(path, logKey);
  }
  // An earlier installation into this directory: its script, which the
  // cleanup replaces, hands on what its log names, so that the one log
  // left there covers both.
  JoinPath(path, state->installDir, "\\Uninstal.inf");
  MergeLog(state->scriptPath, path);

  char completion[TextRoom(kMessageCapacity)];
  ComposeCompletion(completion, state->appName);
  Say(window, completion, "Setup Complete", MB_OK);
  return 1;
}

int OnStartCommand(HWND window) {
  // The extraction handles the thread's messages as it goes: a start
  // command among them, or any later one, must not install again.
  static int started;
  if (started) return 0;
  started = 1;
  if (InstallSequence(window, &setupState)) {
    // Nobody waits on an unattended run: the script goes into place now,
    // so that its exit code tells of a finished install.
    if (runMode) {
      OnCleanupTimer(window);
      return 0;
    }
    SetWindowTextOf(window, "Setup is cleaning up...");
    SetTimer(window, kCleanupTimer, kCleanupDelay, 0);
    return 1;
  }
  PostMessageA(window, WM_DESTROY, 0, 0);
  return 0;
}

void OnCleanupTimer(HWND window) {
  char target[TextRoom(kTextCapacity)];
  exitCode = kExitWriteFailed;
  if (JoinPath(target, setupState.installDir, "\\Uninstal.inf") &&
      MovePath(setupState.scriptPath, target, kMoveReplacing)) {
    LogStep("Moved", target);
    exitCode = kExitInstalled;
  }
  PostMessageA(window, WM_DESTROY, 0, 0);
}
