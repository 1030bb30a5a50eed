// Second stage of extraction, for a payload file: name, log line, and a
// look whether something stands in its place.
#include "src/archive/payload.h"

#include "src/archive/folders.h"
#include "src/base/crt.h"
#include "src/base/exit_code.h"
#include "src/base/limits.h"
#include "src/base/utf8.h"
#include "src/platform/wide.h"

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
static int RefuseStoredName(const EntryView* view, const ArchiveHooks* hooks,
                            const char* format) {
  char name[TextRoom(kTextCapacity)];
  MemCopy(name, view->name, view->nameLength);
  name[view->nameLength] = 0;
  char message[TextRoom(kMessageCapacity)];
  wsprintfA(message, format, name);
  hooks->say(0, message, "VLSetup", MB_OK | MB_ICONERROR);
  return 0;
}

int PreparePayloadFile(char* target, const EntryView* view, const char* script,
                       const ArchiveHooks* hooks, int* copyMode, int* write, HANDLE* file) {
  if (!IsSafeStoredName(view->name, view->nameLength)) {
    return RefuseStoredName(view, hooks, "The setup file holds an invalid file name:\n%s");
  }
  uint32_t dirLength = TextLength(target), dirUnits = TextUnits(target);
  uint32_t room = dirUnits < kTextPathCapacity - 1 ? kTextPathCapacity - 1 - dirUnits : 0;
  // A name flagged UTF-8 is setup's own form already (and decodes: the
  // heads were read before the first file); one of the code page is taken
  // into it (the same bytes where there are no wide calls). The path
  // counts characters either way.
  target[dirLength] = '\\';
  char* name = target + dirLength + 1;
  int fits;
  if (view->attributes & kDosUtf8Name) {
    fits = (uint32_t)Utf8Units(view->name, view->nameLength) < room;
    if (fits) {
      MemCopy(name, view->name, view->nameLength);
      name[view->nameLength] = 0;
    }
  } else {
    fits = FromCodePage((const char*)view->name, view->nameLength, name, room);
  }
  if (!fits) {
    target[dirLength] = 0;
    exitCode = kExitDirectory;
    return RefuseStoredName(view, hooks,
                            "The install folder is too long a path for the file\n%s\n"
                            "Choose a shorter install folder.");
  }

  // Logged before the copy mode is applied, so a file that stays is still
  // removed by the uninstaller.
  *copyMode = hooks->logPayloadFile(target, script);

  // Creating the file is the look whether one stands there: Wine reads the
  // whole folder for each name it does not find, so one look a new file,
  // not two. A missing folder or a refusal is left to the writing.
  *file = OpenPath(target, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  *write = *file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS ? kWriteOver
                                                                               : kWriteNew;
  return 1;
}
