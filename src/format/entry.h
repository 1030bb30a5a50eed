// Archive entry layout shared by the stub, the maker's tool and the tests.
// Platform-free: the stub maps the results onto Win32 calls itself.
#pragma once

#include <stdint.h>

// The four bytes an LZHUF entry starts with; under a seal that names no
// methods (src/format/method.h) the reader never checks them.
const uint8_t kEntryMagic[4] = {0x56, 0x4C, 0x31, 0x00};
// "VLZ\0": a Zstandard entry, in an archive whose seal names that method
// (src/format/method.h); otherwise the same layout.
const uint8_t kEntryMagicZstd[4] = {0x56, 0x4C, 0x5A, 0x00};

// How an entry's stream is compressed, told by its magic and the seal
// (src/format/method.h).
enum EntryMethod {
  kMethodDamaged = 0,  // a magic no method has, or one the seal does not name
  kMethodLzhuf = 1,
  kMethodZstd = 2,
  kMethodBlock = 3,    // the first file of a Zstandard block (src/format/zstd_block.h)
  kMethodInBlock = 4,  // a further file of the block, its bytes in the block's stream
  kMethodLzmaBlock = 5,  // the first file of an LZMA block (src/format/lzma_decode.h)
};

// Offsets counted from the first byte of an entry (n = name length).
const uint32_t kEntrySizeOffset = 4;
const uint32_t kDosDateOffset = 8;
const uint32_t kDosTimeOffset = 10;
const uint32_t kAttributeOffset = 12;
const uint32_t kNameLengthOffset = 13;
const uint32_t kNameOffset = 14;
// Magic, size, date, time, attribute, name length and unpacked size: an
// entry is at least this long plus its name.
const uint32_t kEntryFixedSize = 18;

// An entry body starts after the magic, with the entry size field.
const uint32_t kEntryBodyStart = kEntrySizeOffset;

// MS-DOS attribute bits as stored in an entry.
const uint8_t kDosReadOnly = 0x01;
const uint8_t kDosHidden = 0x02;
const uint8_t kDosSystem = 0x04;
const uint8_t kDosArchive = 0x20;
// Not an MS-DOS bit: the stored name is UTF-8, not the code page's text.
// Only in an archive whose seal names kSealUnicode (src/format/seal.h);
// elsewhere it means nothing.
const uint8_t kDosUtf8Name = 0x80;

// Win32 file attribute values, spelled out so this file needs no platform
// header.
const uint32_t kFileReadOnly = 0x01;
const uint32_t kFileHidden = 0x02;
const uint32_t kFileSystem = 0x04;
const uint32_t kFileArchive = 0x20;
const uint32_t kFileNormal = 0x80;

inline uint16_t ReadLe16(const uint8_t* p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
         ((uint32_t)p[3] << 24);
}

inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// The fields of one entry body (the entry from its size field on), with
// every offset checked against the entry size.
struct EntryView {
  uint32_t entrySize;
  uint16_t dosDate;
  uint16_t dosTime;
  uint8_t attributes;
  uint8_t nameLength;
  const uint8_t* name;  // not terminated
  uint32_t unpackedSize;
  const uint8_t* stream;
  uint32_t streamSize;
  // EntryMethod: kMethodLzhuf from ParseEntryBody; a reader that sees the
  // magic and the seal sets it.
  uint8_t method;
};

// Whether a stream of streamSize bytes can decode to unpackedSize bytes:
// every symbol takes a bit and a match of at most 60 bytes ten, so no
// stream byte yields more than 48 bytes. A larger size is a damaged entry
// that would run out of bits only after writing up to gigabytes.
inline int UnpackedSizeFits(uint32_t unpackedSize, uint32_t streamSize) {
  return unpackedSize == 0 || (unpackedSize - 1) / 64 <= streamSize;
}

// Reads the fixed fields of an entry body of bodySize bytes. Returns 0 when
// the entry size disagrees with the body or is too small for the fixed
// fields and the name. Reads nothing after the unpacked size, so body may
// hold just the entry's first bytes, up to kEntryFixedSize - kEntryBodyStart +
// 255 of them (or the whole entry if shorter), with bodySize the whole
// body's: view->stream then points past them and must not be used.
int ParseEntryBody(const uint8_t* body, uint32_t bodySize, EntryView* view);

// Writes the head of an entry, everything before its stream, into out
// (kEntryFixedSize + view->nameLength bytes): magic (4 bytes), then view's
// entry size, stamp, attributes, name and unpacked size, as
// ParseEntryBody reads them back. The stream follows the head.
void WriteEntryHead(uint8_t* out, const uint8_t* magic, const EntryView* view);

// Moves a stored DOS date and time six hours on, into the next day, month or
// year where the calendar needs it.
void ShiftSixHours(uint16_t* dosDate, uint16_t* dosTime);

// Win32 attributes for a stored MS-DOS attribute byte: read-only, hidden,
// system and archive carry over, anything else is dropped, and a file left
// with none of them is FILE_ATTRIBUTE_NORMAL.
uint32_t MapAttributes(uint8_t stored);
