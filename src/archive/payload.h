// Where a payload file goes, second stage of extraction: its stored name
// checked and put under the install folder, its line in the uninstall log,
// and whether a file stands there already.
#pragma once

#include <windows.h>

#include "src/archive/hooks.h"
#include "src/format/entry.h"

// What is to happen to a payload file's target.
enum PayloadWrite {
  kWriteNone = 0,  // an existing file stays under its copy mode
  kWriteNew = 1,   // nothing is there yet
  kWriteOver = 2,  // an existing file is overwritten
};

// Appends a backslash and the stored name to the directory in target (a
// buffer of kTextPathCapacity units) and records the path in the uninstall log
// of script, setting *copyMode to the mode the script gives it. Where
// nothing stood, *write is kWriteNew and *file the new file, created for
// writing; otherwise *write is kWriteOver and *file INVALID_HANDLE_VALUE,
// the copy mode still to be applied. Returns 0, after telling the user and
// before anything is written, when the path does not fit the buffer or the
// stored name would leave the directory.
int PreparePayloadFile(char* target, const EntryView* view, const char* script,
                       const ArchiveHooks* hooks, int* copyMode, int* write, HANDLE* file);
