// The seal: a record inside the stub image that the maker's tool fills with
// the archive's length and CRC-32, so that setup can refuse a damaged or cut
// off download before it writes anything. Platform-free: the stub, the
// maker's tool and the tests share it.
//
// Record layout (32 bytes, numbers little-endian):
//   0  8  marker "VLSEAL" 0x1A 0x01; the tool finds the record by it
//   8  4  archive length: bytes of the entries after the stub image, up to
//         the end of the last one; 0 = unfilled (setup checks nothing)
//  12  4  archive CRC-32 of exactly those bytes
//  16  4  image CRC-32 of the stub image with the three fields above, the PE
//         header's CheckSum and its certificate-table entry read as zero (a
//         code signature changes those two and appends after the archive)
//  20  4  methods: the compression methods besides LZHUF that the archive's
//         entries use (kSealMethodZstd, kSealMethodBlocks, kSealMethodLzmaBlocks),
//         and kSealUnicode for a setup that carries Unicode text; 0 = LZHUF alone, as in every setup
//         of the earlier layout. Then the archive CRC above is stored
//         inverted, so that a stub that knows no methods refuses the
//         archive as damaged rather than decode it as LZHUF.
//  24  4  decodes: the methods besides LZHUF that this stub decodes, set in
//         the stub's own image when it is built, never by the tool; build
//         refuses entries of a method its stub does not decode, since
//         setup would refuse them as damage. Bit 8 (kSealReadsStubSigned):
//         it reads the layout below, which build --sign needs
//  28  4  layout: how the setup around the archive is laid out (kSealLayout*);
//         0 = the archive right after the stub image, as every setup before
//         had it. Covered by the image CRC.
//
// A setup whose stub was signed before it was packed (`vlpack build
// --sign`) sets kSealLayoutStubSigned: a record of the stub's own signature
// follows the stub image, then the signed image's tail (its certificate
// table), then the archive. The setup's own headers hold zero in the two
// fields a code signature changes (CheckSum, certificate-table entry); the
// record keeps the signed image's values, so that setup writes the
// uninstaller as that signed image, byte for byte.
//
// Stub signature record layout (24 bytes, numbers little-endian):
//   0  8  marker "VLSIGN" 0x1A 0x01
//   8  4  certificate-table offset of the signed image: at or after the
//         image's end (the signing tool may align it with zeros)
//  12  4  certificate-table size, at least 8
//  16  4  CheckSum of the signed image
//  20  4  CRC-32 of the record's first 20 bytes continued over the tail
// The tail is the signed image's bytes after the stub image, up to the
// table's end: offset + size - image length, at most kStubTailMax.
#pragma once

#include <stddef.h>
#include <stdint.h>

const uint8_t kSealMarker[8] = {'V', 'L', 'S', 'E', 'A', 'L', 0x1A, 0x01};
const uint32_t kSealRecordSize = 32;
const uint32_t kSealLengthOffset = 8;
const uint32_t kSealArchiveCrcOffset = 12;
const uint32_t kSealImageCrcOffset = 16;
const uint32_t kSealMethodsOffset = 20;
const uint32_t kSealDecodesOffset = 24;
const uint32_t kSealReservedOffset = 28;  // the layout field, once reserved
const uint32_t kSealLayoutOffset = 28;

// Bits of the methods field.
const uint32_t kSealMethodZstd = 0x01;
// Zstandard blocks of several files (src/format/zstd_block.h); always set
// with kSealMethodZstd.
const uint32_t kSealMethodBlocks = 0x02;
// LZMA blocks of several files (src/format/lzma_decode.h).
const uint32_t kSealMethodLzmaBlocks = 0x04;
// Unicode text: the script in UTF-16 and stored names in UTF-8 (the
// entries that say so, kDosUtf8Name). Not a compression method, but set
// here for the same reason: a stub that does not know it refuses the
// setup whole, where it would install every name in another form.
const uint32_t kSealUnicode = 0x80;
const uint32_t kSealKnownMethods =
    kSealMethodZstd | kSealMethodBlocks | kSealMethodLzmaBlocks | kSealUnicode;

// Bits of the layout field.
const uint32_t kSealLayoutStubSigned = 0x01;
const uint32_t kSealKnownLayout = kSealLayoutStubSigned;
// A bit of the decodes field beside the methods': the stub reads the
// layout of kSealLayoutStubSigned, where an earlier one would look for its
// archive where the signature's record lies.
const uint32_t kSealReadsStubSigned = 0x100;

struct SealRecord {
  uint32_t archiveLength;  // 0: unfilled
  uint32_t archiveCrc;
  uint32_t imageCrc;
  uint32_t methods;
  uint32_t decodes;  // the stub's own: what it can read
  uint32_t layout;
};

const uint8_t kStubSignatureMarker[8] = {'V', 'L', 'S', 'I', 'G', 'N', 0x1A, 0x01};
const uint32_t kStubSignatureSize = 24;
const uint32_t kStubSignatureCrcOffset = 20;
// A signature with its certificate chain takes a few KB; more is damage.
const uint32_t kStubTailMax = 1 << 20;

struct StubSignature {
  uint32_t certOffset, certSize;  // the signed image's certificate-table entry
  uint32_t checkSum;              // the signed image's CheckSum
  uint32_t crc;
  uint32_t tailSize;  // bytes of the signed image after the stub image
};

// The archive CRC as the record stores it for an archive whose CRC-32 is
// crc and whose entries use methods.
inline uint32_t SealedArchiveCrc(uint32_t crc, uint32_t methods) {
  return methods ? ~crc : crc;
}

// CRC-32 (IEEE, reflected 0xEDB88320, inverted at both ends), continued
// from crc (0 to start): Crc32(Crc32(0, a), b) is the CRC of a then b. The
// first call builds the tables; make it from one thread.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

// Offset of the record in image, or -1 when the marker is missing, found
// more than once, or too close to the end for a whole record.
int32_t FindSeal(const uint8_t* image, uint32_t imageSize);

// Reads the record; 0 when there is none.
int ReadSeal(const uint8_t* image, uint32_t imageSize, SealRecord* record);

// CRC of the image as the record's image CRC takes it (the fields named
// above read as zero). recordOffset comes from FindSeal.
uint32_t SealImageCrc(const uint8_t* image, uint32_t imageSize, uint32_t recordOffset);

// Fills the record of a stub image (imageSize bytes, changed in place)
// for an archive of archiveLength bytes with CRC archiveCrc. Returns 0,
// changing nothing, when the image holds no record.
int FillSeal(uint8_t* image, uint32_t imageSize, uint32_t archiveLength, uint32_t archiveCrc);

// The same for an archive whose entries use methods besides LZHUF: the
// methods field is set and the CRC stored as SealedArchiveCrc gives it.
int FillSealWithMethods(uint8_t* image, uint32_t imageSize, uint32_t archiveLength,
                        uint32_t archiveCrc, uint32_t methods);

// Reads the stub signature record at record (kStubSignatureSize bytes)
// after a stub image of imageLength bytes. 0 when it makes no sense:
// another marker, a table before the image's end or smaller than 8 bytes,
// a tail past kStubTailMax. The rest is the caller's to check: that the
// tail is there, and that StubSignatureHeadCrc continued over it gives
// signature->crc.
int ReadStubSignature(const uint8_t* record, uint32_t imageLength, StubSignature* signature);
uint32_t StubSignatureHeadCrc(const uint8_t* record);

// Writes the record of signature, whose tail is tail, into record
// (kStubSignatureSize bytes), its CRC taken.
void WriteStubSignature(uint8_t* record, const StubSignature& signature, const uint8_t* tail);
