// Setup's check of its own archive against the seal record that the
// maker's tool filled in its image, before anything is extracted.
#pragma once

#include <stdint.h>
#include <windows.h>

// 1 when the file at path has sound headers and holds, where its archive
// starts by the seal's layout field layout (ArchiveStartOf), length bytes
// whose CRC-32 is crc (more may follow: a code signature); 0 when its
// headers or its stub signature record make no sense, it is shorter,
// cannot be read, or the CRC differs. A length of 0 checks the headers
// (and the record) alone.
int ArchiveMatches(const char* path, uint32_t length, uint32_t crc, uint32_t layout = 0);

// The methods field of the seal record in the stub image of the setup
// program open as file: the methods its entries may use besides LZHUF; 0
// without a record. The file pointer is left anywhere.
uint32_t SealedMethodsOf(HANDLE file);

// The layout field of the same record (kSealLayout* bits); 0 without one.
uint32_t SealedLayoutOf(HANDLE file);

// Whether this setup's own record says it carries Unicode text, which
// needs the wide calls.
int CarriesUnicode();

// Checks the running program's file (ownPath) against its own record.
// Returns 1 when it matches, or the record is unfilled and the headers are
// sound; 0 when the setup program is damaged, which its caller tells.
int ArchiveIsIntact(const char* ownPath);
