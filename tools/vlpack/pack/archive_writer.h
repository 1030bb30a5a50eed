// Writing archive entries: the head laid out by the format code
// (WriteEntryHead in src/format/entry.h), then the stream by the entry's
// method (LZHUF, Zstandard, or a block's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/format/method.h"
#include "tools/vlpack/codec/lzhuf_encode.h"
#include "tools/vlpack/dos_time.h"

// Stored names of the two entries that come before the payload. Setup writes
// them under fixed names whatever is stored; these are the same names, so an
// extracted setup shows them as setup leaves them.
extern const char* const kScriptStoredName;   // "Uninstal.inf"
extern const char* const kLicenseStoredName;  // "License.txt"

// MS-DOS archive attribute, set on every packed file.
const uint8_t kStoredArchive = 0x20;
const uint8_t kStoredReadOnly = 0x01;

// The entries after the stub image: the seal records their length in 32
// bits. Setup itself reads its file with 64-bit offsets.
const uint64_t kMaxArchiveSize = 0xFFFFFFFF;

struct EntryHeader {
  std::string name;  // at most 255 bytes
  DosStamp stamp;
  uint8_t attributes = kStoredArchive;
  // Picks the magic: kMethodLzhuf, kMethodZstd, or kMethodBlock and
  // kMethodInBlock for a block's first and further files.
  int method = kMethodLzhuf;
};

// The entry's fields before its stream: magic (by the method), sizes, stamp, attributes,
// name, unpacked size. Empty when the name is longer than 255 bytes or the
// sizes do not fit the 32-bit fields.
std::vector<uint8_t> EntryHead(const EntryHeader& header, uint64_t unpackedSize,
                               uint64_t streamSize);

// One whole entry for data already encoded into stream. Returns an empty
// vector when the name is longer than 255 bytes or the sizes do not fit the
// 32-bit fields.
std::vector<uint8_t> MakeEntry(const EntryHeader& header, uint64_t unpackedSize,
                               const std::vector<uint8_t>& stream);

// Encodes data by the header's method (Zstandard at its default level) and
// makes the entry.
std::vector<uint8_t> EncodeEntry(const EntryHeader& header, const uint8_t* data, size_t size,
                                 LzhufEncodeMode mode = LzhufEncodeMode::Default);
