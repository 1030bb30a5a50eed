// Setup's check of its own archive against the seal record that the
// maker's tool filled in its image, before anything is extracted.
#pragma once

#include <stdint.h>

// 1 when the file at path holds, after the stub image, length bytes whose
// CRC-32 is crc (more may follow: a code signature); 0 when it is shorter,
// cannot be read, or the CRC differs.
int ArchiveMatches(const char* path, uint32_t length, uint32_t crc);

// Checks the running program's file (ownPath) against its own record.
// Returns 1 when it matches or the record is unfilled; otherwise tells the
// user that the setup program is damaged and returns 0.
int ArchiveIsIntact(const char* ownPath);
