// Taking entries out of the payload archive appended to the program's own
// file.
#pragma once

#include <stdint.h>
#include <windows.h>

// The program's own path is taken into a buffer of this size.
const unsigned kOwnPathCapacity = 256;
// Payload-file mode builds its path in the caller's buffer of this size.
const unsigned kTextPathCapacity = 256;
// Room for any path the extractor builds (the install directory holds 259
// characters).
const unsigned kPathBufferSize = 260;

enum ExtractMode {
  kFirstEntry = 0,   // reset the archive cursor and write the first entry
  kNextEntry = 1,    // write the entry at the archive cursor
  kPayloadFile = 6,  // into a directory, logged, under its copy mode
  kStubCopy = 7,     // copy the stub image alone to make the uninstaller
};

// Returns 1 when the entry was written (or left under its copy mode, or the
// stub copied), 0 when there is no further entry or it was refused. In
// payload-file mode target is a 256-byte buffer holding a directory, and
// the stored name is appended to it in place.
int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script);

// The same, reading the given setup program's file instead of the running
// one's; ExtractEntry looks up its own path and comes here.
int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script);

// Writes the next fileNum payload files into the directory dir as as many
// payload-file calls would, in archive order as far as anyone can see,
// but decoding several at once on threads of their own; the progress
// bar's range is set first. Returns 1 when all
// were written or left under their copy modes, 0 at the first that stops
// the run (told of as there), once every file handed on is complete.
int ExtractPayloadFiles(HINSTANCE module, const char* dir, int fileNum, const char* script);

// The unpacked sizes of the next fileNum entries from the archive cursor
// (after the licence: the payload files), read from their heads alone.
uint64_t PayloadTotal(HINSTANCE module, int fileNum);

// Waits until every payload file handed on is complete, telling the user
// of one that could not be written. Returns 0 when that stops the run.
int SettleWrites();

// The unpacked sizes of the payload files handled so far, whether written
// or kept under their copy mode: kilobytes, rounded up.
DWORD PayloadKilobytes();

// Creates every directory on the path, from the left, up to its last
// backslash; failures (existing directories, the drive) do not matter.
// Returns the length of the first directory it made (every one below it is
// new too), 0 when it made none.
uint32_t CreateDirectoriesOf(const char* path);

// Removes the directories on the path up to its last backslash, deepest
// first, down to the one whose length is floor and never one above it;
// stops at the first that will not go (it is not empty, so neither is any
// above it).
void RemoveEmptyDirectories(const char* path, uint32_t floor);
