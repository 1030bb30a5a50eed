// Program entry: the file name decides between setup and uninstall.
#include <windows.h>

#include "src/archive/extract.h"
#include "src/archive/seal_check.h"
#include "src/archive/setup_file.h"
#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/shell/backdrop.h"
#include "src/shell/hooks.h"
#include "src/shell/libraries.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"
#include "src/uninstall/uninstall.h"

static const char kUninstallerName[] = "Vluninst.exe";

// Whether the path names the uninstaller: only its last 12 characters count,
// ignoring case.
static int IsUninstallerPath(const char* path, uint32_t length) {
  const uint32_t nameLength = sizeof kUninstallerName - 1;
  return length >= nameLength && CompareNoCase(path + length - nameLength, kUninstallerName) == 0;
}

// Out of line: one call is smaller than the message box's four arguments.
__attribute__((noinline)) static void RefusePath(const char* text, const char* caption) {
  Say(0, text, caption, MB_OK | MB_ICONERROR);
}

// The script and licence paths in dir (with its last backslash); 0 when
// they do not fit.
static int PlaceIn(const char* dir) {
  return CopyText(setupState.scriptPath, kTextCapacity, dir) &&
         AppendText(setupState.scriptPath, kTextCapacity, "Uninstal.inf") &&
         CopyText(setupState.licensePath, kTextCapacity, dir) &&
         AppendText(setupState.licensePath, kTextCapacity, "License.txt");
}

// A new folder of setup's own under the user's temporary folder, into dir
// (kOwnPathCapacity units) with its last backslash; 0 when none can be
// made. A name that is taken is passed over, so no other run's is used.
static int MakePrivateFolder(char* dir) {
  DWORD length = TempFolder(kOwnPathCapacity, dir);
  // Room for "VL", eight digits, a backslash and the script's name.
  if (length == 0 || length > kOwnPathCapacity - 24) return 0;
  char* name = dir + TextLength(dir);
  for (DWORD n = GetTickCount(), end = n + 64; n != end; ++n) {
    wsprintfA(name, "VL%lX", n);
    if (MakeFolder(dir)) return AppendText(dir, kOwnPathCapacity, "\\");
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  }
  return 0;
}

// ownPath is 0 when the program's own path does not fit its buffer.
static void RunSetup(HINSTANCE instance, char* ownPath, const char* commandLine) {
  setupState.instance = instance;
  if (!ReadSwitches(commandLine)) return;
  LeaveStartFolder();
  // The progress bar's class, for every kind of run that shows one.
  LoadCommonControls();
  if (!ownPath) {
    exitCode = kExitPathTooLong;
    RefusePath("This program has too long a path.\n"
               "Move it to a shorter path and start it again.",
               "Setup Error");
    return;
  }
  // A damaged download is refused before anything is written.
  if (!ArchiveIsIntact(ownPath)) {
    RefusePath("This setup program is damaged.\nObtain it again and start the new copy.",
               "Setup Error");
    return;
  }
  // Its names would come out in another form where the system has no
  // wide calls: refused, as a per-user setup is there, before anything is
  // written.
  if (CarriesUnicode() && !wideCalls) {
    exitCode = kExitOldWindows;
    RefusePath("This setup program needs Windows 2000 or later.\nNothing was installed.",
               "Setup Error");
    return;
  }
  // The program directory keeps its last backslash.
  uint32_t cut = TextLength(ownPath);
  while (cut > 0 && ownPath[cut - 1] != '\\') --cut;
  ownPath[cut] = 0;
  if (!PlaceIn(ownPath)) {
    exitCode = kExitPathTooLong;
    RefusePath("The folder of this setup program has too long a path.\n"
               "Move the setup program to a shorter path and start it again.",
               "Setup Error");
    return;
  }
  int written = ExtractEntry(instance, setupState.scriptPath, kFirstEntry, setupState.scriptPath,
                             &shellHooks);
  // A folder that cannot take the script (a disc, a read-only share, a
  // locked cache): the script and the licence go into a private folder
  // instead, which goes again on every way out. From here on ownPath
  // holds that folder.
  int privateFolder = written == kEntryUnwritten && MakePrivateFolder(ownPath);
  if (privateFolder) {
    written = PlaceIn(ownPath) && ExtractEntry(instance, setupState.scriptPath, kFirstEntry,
                                               setupState.scriptPath, &shellHooks);
  }
  if (written && ExtractEntry(instance, setupState.licensePath, kNextEntry,
                              setupState.scriptPath, &shellHooks)) {
    RunBackdrop(instance);
  }
  if (privateFolder) {
    // What was not moved into the install directory; the install used the
    // licence path for other names, so both are made afresh.
    PlaceIn(ownPath);
    DeletePath(setupState.scriptPath);
    DeletePath(setupState.licensePath);
    ownPath[TextLength(ownPath) - 1] = 0;
    RemoveFolder(ownPath);
  }
}

// The uninstaller's exit codes besides 0 (removed, and always after an
// interactive run), Windows error numbers as setup's are: a logged file is
// left or the log is unusable (ERROR_CURRENT_DIRECTORY, "cannot be
// removed"), and an unknown switch, the same code as setup's.
static const int kUninstallIncomplete = 16;
static const int kUninstallBadSwitch = kExitSwitches;

static int RunUninstaller(const char* commandLine) {
  // Switches come before the script path, which never begins with a slash.
  // All are read before one is refused: with /S among them nobody is told.
  int refused = 0;
  while (*commandLine == '/') {
    // /S or /s, then a blank or the end.
    if ((commandLine[1] | 0x20) == 's' && !(commandLine[2] & ~0x20)) {
      runMode = kRunSilent;
    } else {
      refused = 1;
    }
    while (*commandLine & ~0x20) ++commandLine;
    while (*commandLine == ' ') ++commandLine;
  }
  if (refused) {
    RefusePath("Unknown switch.\nUse: Vluninst.exe [/S] script", "Uninstall");
    return kUninstallBadSwitch;
  }
  // A path in quotes names the same file; Windows paths hold no quotes.
  uint32_t length = TextLength(commandLine);
  char unquoted[TextRoom(kTextCapacity)];
  if (length >= 2 && commandLine[0] == '"' && commandLine[length - 1] == '"' &&
      length - 2 < sizeof unquoted) {
    MemCopy(unquoted, commandLine + 1, length - 2);
    unquoted[length - 2] = 0;
    commandLine = unquoted;
  }
  int removed = CopyText(setupState.scriptPath, kTextCapacity, commandLine);
  if (!removed) {
    RefusePath("The path of the setup script is too long.", "Uninstall");
  } else {
    removed = UninstallSequence();
  }
  return removed || runMode == kRunInteractive ? 0 : kUninstallIncomplete;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  char ownPath[TextRoom(kOwnPathCapacity)];
  DWORD length = ModulePath(0, ownPath, kOwnPathCapacity);
  // A path that does not fit is a setup's: the uninstaller lies in the
  // Windows directory (or, per user, the user's local programs folder),
  // which setup takes only where the path fits. Setup
  // reads its switches first, so that /S refuses it without a box too.
  int fits = length != 0 && length < kOwnPathCapacity;
  if (fits && IsUninstallerPath(ownPath, TextLength(ownPath))) return RunUninstaller(commandLine);
  RunSetup(instance, fits ? ownPath : 0, commandLine);
  // Only an unattended run tells its outcome by the exit code; a person's
  // run ends with 0, as it always has.
  return runMode ? exitCode : 0;
}
