// Where the stub image ends in a setup program's file, read from its own
// PE headers: the payload archive starts there, and the uninstaller is
// that many bytes. Platform-free: the stub, the maker's tool and the tests
// share it.
#pragma once

#include <stdint.h>

// The file's first bytes that hold every header the length is read from.
const uint32_t kImageHeadSize = 4096;

// The image length of the executable whose first headSize bytes (at most
// kImageHeadSize are looked at) are head, in a file of fileSize bytes: the
// end of its last section's raw data. 0 when the headers make no sense: no
// MZ or PE signature, no section with data, a section table outside head,
// an end within the headers or past the file.
uint32_t StubImageLength(const uint8_t* head, uint32_t headSize, uint64_t fileSize);

// Where the two fields a code signature changes lie in the executable whose
// first size bytes are head: the PE optional header's CheckSum, and the
// certificate-table entry of its data directories (0 when it has fewer than
// five). 0 when head holds no PE headers that reach the CheckSum.
int SignedFieldsOf(const uint8_t* head, uint32_t size, uint32_t* checkSumAt,
                   uint32_t* certEntryAt);
