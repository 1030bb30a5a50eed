// Setup's check of its own archive against the seal record that the
// maker's tool filled in its image, before anything is extracted.
#pragma once

#include <stdint.h>
#include <windows.h>

// The image length of the setup program open as file, read from its own
// headers (the end of its last section's raw data): where its archive
// starts, and the length of the uninstaller copy. 0 when the headers make
// no sense; the file pointer is left anywhere.
uint32_t ImageLengthOf(HANDLE file);

// 1 when the file at path has sound headers and holds, after its stub
// image, length bytes whose CRC-32 is crc (more may follow: a code
// signature); 0 when its headers make no sense, it is shorter, cannot be
// read, or the CRC differs. A length of 0 checks the headers alone.
int ArchiveMatches(const char* path, uint32_t length, uint32_t crc);

// Checks the running program's file (ownPath) against its own record.
// Returns 1 when it matches, or the record is unfilled and the headers are
// sound; otherwise tells the user that the setup program is damaged and
// returns 0.
int ArchiveIsIntact(const char* ownPath);
