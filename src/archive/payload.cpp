#include "src/archive/payload.h"

#include "src/archive/extract.h"
#include "src/archive/seal_check.h"
#include "src/archive/stub_version.h"
#include "src/script/log.h"
#include "src/shell/crt.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"

// Whether a stored name may be trusted: relative, without a drive or a
// stream, and never climbing out of the install directory.
static int IsSafeStoredName(const uint8_t* name, uint32_t length) {
  if (length == 0 || name[0] == '\\' || name[0] == '/') return 0;
  uint32_t start = 0;
  for (uint32_t i = 0; i <= length; ++i) {
    if (i < length && name[i] != '\\' && name[i] != '/') {
      if (name[i] == ':' || name[i] == 0) return 0;
      continue;
    }
    if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return 0;
    start = i + 1;
  }
  return 1;
}

// Names the file in the message, since the user can do something about a
// long path (a shorter install directory) but not about a bad name.
static int RefuseStoredName(const EntryView* view, const char* format) {
  char name[kTextCapacity];
  MemCopy(name, view->name, view->nameLength);
  name[view->nameLength] = 0;
  char message[kMessageCapacity];
  wsprintfA(message, format, name);
  Say(0, message, "VLSetup", MB_OK | MB_ICONERROR);
  return 0;
}

int PreparePayloadFile(char* target, const EntryView* view, const char* script, int* write,
                       HANDLE* file) {
  if (!IsSafeStoredName(view->name, view->nameLength)) {
    return RefuseStoredName(view, "The setup file holds an invalid file name:\n%s");
  }
  uint32_t dirLength = TextLength(target);
  if (dirLength + 1 + view->nameLength >= kTextPathCapacity) {
    exitCode = kExitDirectory;
    return RefuseStoredName(view, "The install folder is too long a path for the file\n%s\n"
                                  "Choose a shorter install folder.");
  }
  target[dirLength] = '\\';
  MemCopy(target + dirLength + 1, view->name, view->nameLength);
  target[dirLength + 1 + view->nameLength] = 0;

  // Logged before the copy mode is applied, so a file that stays is still
  // removed by the uninstaller.
  int copyMode = LogPayloadFile(target, script);

  *write = kWriteNew;
  // Creating the file is the look whether one stands there: Wine reads the
  // whole folder for each name it does not find, so one look a new file,
  // not two. A missing folder or a refusal is left to the writing.
  *file = CreateFileA(target, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  if (*file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    *write = kWriteOver;
    // Asked once every file before it is complete (or told of).
    if (copyMode == 2 && !SettleWrites()) return 0;
    // Unowned, yet kept above the backdrop: system-modal is the topmost
    // style that both Windows and Wine give a box.
    if (copyMode == 3 ||
        (copyMode == 2 && Say(0, "File exists.  Overwrite?", target,
                              MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL) != IDYES)) {
      *write = kWriteNone;
      LogStep("Left", target);
    }
  }
  return 1;
}

int CopyStubImage(HANDLE own, const char* target) {
  // Every product shares the one uninstaller: a newer one stays, since it
  // reads the logs this stub writes and this stub may not read its own.
  if (IsNewerThanStub(target)) return 1;
  // The running stub's image, as long as its own headers say.
  uint32_t left = ImageLengthOf(own);
  if (!left) return 1;
  HANDLE copy = CreateFileA(target, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (copy == INVALID_HANDLE_VALUE) return 1;
  SetFilePointer(own, 0, 0, FILE_BEGIN);
  // Pieces one byte short of the buffer.
  uint8_t buffer[4096];
  while (left) {
    uint32_t piece = left < sizeof buffer - 1 ? left : sizeof buffer - 1;
    DWORD done = 0;
    if (!ReadFile(own, buffer, piece, &done, 0) || done != piece) break;
    WriteFile(copy, buffer, piece, &done, 0);
    left -= piece;
  }
  CloseHandle(copy);
  LogStep("Written", target);
  return 1;
}
