// Program entry: the file name decides between setup and uninstall.
#include <windows.h>

#include "src/archive/extract.h"
#include "src/archive/seal_check.h"
#include "src/archive/setup_file.h"
#include "src/shell/backdrop.h"
#include "src/shell/crt.h"
#include "src/shell/hooks.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"
#include "src/uninstall/uninstall.h"

static const char kUninstallerName[] = "Vluninst.exe";

// Whether the path names the uninstaller: only its last 12 characters count,
// ignoring case.
static int IsUninstallerPath(const char* path, uint32_t length) {
  const uint32_t nameLength = sizeof kUninstallerName - 1;
  return length >= nameLength && lstrcmpiA(path + length - nameLength, kUninstallerName) == 0;
}

// Out of line: one call is smaller than the message box's four arguments.
__attribute__((noinline)) static void RefusePath(const char* text, const char* caption) {
  Say(0, text, caption, MB_OK | MB_ICONERROR);
}

static void RunSetup(HINSTANCE instance, char* ownPath, const char* commandLine) {
  setupState.instance = instance;
  if (!ReadSwitches(commandLine)) return;
  // A damaged download is refused before anything is written.
  if (!ArchiveIsIntact(ownPath)) {
    RefusePath("This setup program is damaged.\nObtain it again and start the new copy.",
               "Setup Error");
    return;
  }
  // The program directory keeps its last backslash.
  uint32_t cut = TextLength(ownPath);
  while (cut > 0 && ownPath[cut - 1] != '\\') --cut;
  ownPath[cut] = 0;
  if (!CopyText(setupState.scriptPath, kTextCapacity, ownPath) ||
      !AppendText(setupState.scriptPath, kTextCapacity, "Uninstal.inf") ||
      !CopyText(setupState.licensePath, kTextCapacity, ownPath) ||
      !AppendText(setupState.licensePath, kTextCapacity, "License.txt")) {
    RefusePath("The folder of this setup program has too long a path.\n"
               "Move the setup program to a shorter path and start it again.",
               "Setup Error");
    return;
  }
  if (!ExtractEntry(instance, setupState.scriptPath, kFirstEntry, setupState.scriptPath,
                    &shellHooks) ||
      !ExtractEntry(instance, setupState.licensePath, kNextEntry, setupState.scriptPath,
                    &shellHooks)) {
    return;
  }
  RunBackdrop(instance);
}

// The uninstaller's exit codes besides 0 (removed, and always after an
// interactive run), Windows error numbers as setup's are: a logged file is
// left or the log is unusable (ERROR_CURRENT_DIRECTORY, "cannot be
// removed"), and an unknown switch, the same code as setup's.
static const int kUninstallIncomplete = 16;
static const int kUninstallBadSwitch = kExitSwitches;

static int RunUninstaller(const char* commandLine) {
  // Switches come before the script path, which never begins with a slash.
  while (*commandLine == '/') {
    // /S or /s, then a blank or the end.
    if ((commandLine[1] | 0x20) != 's' || (commandLine[2] & ~0x20)) {
      RefusePath("Unknown switch.\nUse: Vluninst.exe [/S] script", "Uninstall");
      return kUninstallBadSwitch;
    }
    runMode = kRunSilent;
    commandLine += 2;
    while (*commandLine == ' ') ++commandLine;
  }
  // A path in quotes names the same file; Windows paths hold no quotes.
  uint32_t length = TextLength(commandLine);
  char unquoted[kTextCapacity];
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
  char ownPath[kOwnPathCapacity];
  DWORD length = GetModuleFileNameA(0, ownPath, sizeof ownPath);
  if (length == 0 || length >= sizeof ownPath) {
    RefusePath("This program has too long a path.\n"
               "Move it to a shorter path and start it again.",
               "Setup Error");
    return 0;
  }
  if (IsUninstallerPath(ownPath, length)) return RunUninstaller(commandLine);
  RunSetup(instance, ownPath, commandLine);
  // Only an unattended run tells its outcome by the exit code; a person's
  // run ends with 0, as it always has.
  return runMode ? exitCode : 0;
}
