// Where the stub image ends in a setup program's file, read from its own
// PE headers: the payload archive starts there, and the uninstaller is
// that many bytes. Platform-free: the stub, the maker's tool and the tests
// share it.
#pragma once

#include <stdint.h>

// The file's first bytes that hold every header the length is read from.
const uint32_t kImageHeadSize = 4096;

// What the PE headers at the start of an executable say, as far as the
// bytes at hand hold them: the one reading of those headers, for setup's
// image length and the maker's tool's facts about a stub.
struct PeHeaders {
  uint16_t machine;
  uint16_t sections;
  uint16_t optionalSize;
  uint16_t optionalMagic;  // 0x10B PE32, 0x20B PE32+; 0 when not at hand
  uint32_t tableEnd;       // the end of the section table
  // The end of the last section's raw data, 0 when no section has data or
  // the table is not at hand.
  uint64_t rawEnd;
  // File offsets of the optional header's CheckSum and of the
  // certificate-table entry of its data directories: 0 when the bytes at
  // hand do not hold them, or it has fewer than five directories.
  uint32_t checkSumAt;
  uint32_t certEntryAt;
};

// Why the bytes at hand hold no PE headers, told in this order.
enum PeDamage {
  kPeSound = 0,
  kPeNoMz = 1,           // fewer than 64 bytes, or no "MZ"
  kPeNoSignature = 2,    // no "PE\0\0" and file header where the MZ header points
  kPeTableOutside = 3,   // the section table runs past the bytes at hand
};

// Reads the PE headers from the first size bytes of an executable into
// *pe. Returns PeDamage; the fields read before the damage was found are
// set (the file header's before the table's end is checked), the rest 0.
uint32_t ReadPeHeaders(const uint8_t* head, uint32_t size, PeHeaders* pe);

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
