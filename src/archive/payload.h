// The two extraction modes that go beyond writing an entry to a path:
// payload files (logged, under their copy mode) and the uninstaller copy.
#pragma once

#include <windows.h>

#include "src/archive/entry.h"

// What is to happen to a payload file's target.
enum PayloadWrite {
  kWriteNone = 0,  // an existing file stays under its copy mode
  kWriteNew = 1,   // nothing is there yet
  kWriteOver = 2,  // an existing file is overwritten
};

// Appends a backslash and the stored name to the directory in target (a
// 256-byte buffer), records the path in the uninstall log and applies the
// file's copy mode, setting *write to one of PayloadWrite. Where nothing
// stood, *file is the new file, created for writing; otherwise it is
// INVALID_HANDLE_VALUE and the target is still to be created.
// Returns 0, after telling the user and before anything is written, when
// the path does not fit the buffer or the stored name would leave the
// directory.
int PreparePayloadFile(char* target, const EntryView* view, const char* script, int* write,
                       HANDLE* file);

// Copies the stub image of the open program file to target, unless an
// uninstaller of a newer version (by its version resource) is already
// there; an older, equal or unversioned file is replaced. Always returns 1.
int CopyStubImage(HANDLE own, const char* target);
