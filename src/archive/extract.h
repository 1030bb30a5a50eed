// Taking entries out of the payload archive appended to the program's own
// file: the extraction sequence that the install calls.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "src/archive/extraction.h"
#include "src/archive/hooks.h"

// Returns 1 when the entry was written (or left under its copy mode, or the
// stub copied), kEntryUnwritten when the script or the licence could not be
// created and setup goes on without it, 0 when there is no further entry
// or it was refused. In
// payload-file mode target is a 256-byte buffer holding a directory, and
// the stored name is appended to it in place. What is told or logged on the
// way goes through hooks.
int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script,
                 const ArchiveHooks* hooks);

// The same, reading the given setup program's file instead of the running
// one's; ExtractEntry looks up its own path and comes here.
int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script,
                     const ArchiveHooks* hooks);

// Writes the next fileNum payload files into the directory dir as as many
// payload-file calls would, in archive order as far as anyone can see,
// but decoding several at once on threads of their own; the progress
// bar's range is set first. Returns 1 when all were written or left under
// their copy modes, 0 at the first that stops the run (told of as there),
// once every file handed on is complete.
int ExtractPayloadFiles(HINSTANCE module, const char* dir, int fileNum, const char* script,
                        const ArchiveHooks* hooks);

// The unpacked sizes of the next fileNum entries from the archive cursor
// (after the licence: the payload files), read from their heads alone.
uint64_t PayloadTotal(HINSTANCE module, int fileNum);

// The unpacked sizes of the payload files handled so far, whether written
// or kept under their copy mode: kilobytes, rounded up.
DWORD PayloadKilobytes();
