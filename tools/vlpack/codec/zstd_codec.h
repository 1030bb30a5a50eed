// Zstandard entry streams for the maker's tool, with libzstd: writing them
// (one frame, or a piece table and a frame per piece: src/format/zstd_frame.h)
// and reading them back with every frame header checked before the library
// sees it, under the limits setup keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_decode.h"
#include "src/format/zstd_frame.h"
#include "tools/vlpack/codec/lzhuf_encode.h"

const int kZstdMinLevel = 1;
const int kZstdMaxLevel = 22;
const int kZstdDefaultLevel = 19;

// A reader's findings for an entry (the decode flags of archive_reader.h)
// keep one of these kinds in the bits from kZstdFlagShift up; LZHUF's
// findings use the bits below.
const uint32_t kZstdFlagShift = 8;
inline uint32_t ZstdDamageFlags(uint32_t damage) { return damage << kZstdFlagShift; }

// What a kind of damage means, as a clause: "a frame carries no content
// checksum".
std::string ZstdDamageText(uint32_t damage);

// Encodes exactly expectedSize bytes taken from read into an entry's
// stream, handed to write in chunks: one frame for a file of up to
// kZstdPiece bytes, else a placeholder piece table and a frame per piece,
// the pieces compressed on up to four threads. Each frame records its
// content size and checksum and names no dictionary. On success *table is
// the finished piece table (empty for one frame), which the caller writes
// over the placeholder at the stream's start. Returns false with *error
// when the input gives more or fewer bytes than expected, or the library
// fails.
bool ZstdEncodeStream(const LzhufReader& read, uint64_t expectedSize, int level,
                      const LzhufWriter& write, std::vector<uint8_t>* table, std::string* error);

// The same in memory: the whole stream, table in place.
std::vector<uint8_t> ZstdEncode(const uint8_t* data, size_t size, int level);

// A Zstandard block's stream (src/format/zstd_block.h): the table with
// each file's check, then one frame of the files' bytes back to back, its
// window within kZstdMaxWindow. files: each file's bytes, in entry order;
// at most kZstdMaxBlockFiles of them and kZstdMaxBlock bytes in all.
// Throws std::runtime_error when the library fails.
// progress, when given, is told of the input bytes as the library takes
// them (a megabyte at a time), from the threads that compress: a block
// packed with two windows (see the .cpp) tells half of them from each.
struct BlockFile {
  const uint8_t* data;
  size_t size;
};
// A block's table (src/format/zstd_block.h) with magic, each file's check
// from its bytes; throws std::length_error past the block's limits.
std::vector<uint8_t> BlockTable(const std::vector<BlockFile>& files, uint32_t magic);

std::vector<uint8_t> ZstdEncodeBlock(const std::vector<BlockFile>& files, int level,
                                     const std::function<void(size_t)>& progress = nullptr);

// Blocks as build packs them by default: files fill a block up to this
// many bytes (docs/maker-guide.md says why), and a maker may choose from
// kZstdMinBlockSize to kZstdMaxBlock.
const uint32_t kZstdDefaultBlockSize = 32u << 20;
const uint32_t kZstdMinBlockSize = 1u << 20;

// A block size as the maker writes it: bytes, or a number with K, M or G
// (binary: 32M is 33,554,432 bytes). False when it is none, or outside
// kZstdMinBlockSize to kZstdMaxBlock.
bool ParseBlockSize(const std::string& text, uint32_t* size);

// What a block's damage kind (ZstdBlockDamage) means, as a clause.
std::string ZstdBlockDamageText(uint32_t kind);

// Reads an entry's stream back as setup does (src/format/zstd_decode.h):
// its layout, each piece's frame header, then the library's decoding under
// a window of at most kZstdMaxWindow.
class ZstdDecoder {
 public:
  ZstdDecoder();
  ~ZstdDecoder();

  using ReadAt = std::function<bool(uint64_t offset, uint8_t* buffer, size_t size)>;
  using Sink = std::function<void(const uint8_t* data, size_t size)>;

  // Decodes the streamSize bytes at offset, which must unpack to
  // unpackedSize bytes, handing them to sink in order. *damage gets 0 or
  // the first damage found (ZstdDamage, ZstdReadDamage); bytes handed out
  // before it are not to be used. False only when readAt fails.
  bool Decode(const ReadAt& readAt, uint64_t offset, uint32_t streamSize, uint32_t unpackedSize,
              const Sink& sink, uint32_t* damage);

  // Decodes the block whose stream is the streamSize bytes at offset, its
  // first file of firstUnpacked bytes and at most entriesAfter entries
  // after it, handing each file to files as src/format/zstd_decode.h
  // tells. *damage gets 0 or the first damage found (ZstdBlockDamageOf a
  // kind, or the frame's). False only when readAt fails.
  // An LZMA block (method kMethodLzmaBlock) likewise, with the LZMA SDK's
  // decoder as setup runs it (src/format/lzma_decode.h).
  bool DecodeBlock(const ReadAt& readAt, uint64_t offset, uint32_t streamSize,
                   uint32_t firstUnpacked, uint32_t entriesAfter, const BlockFiles* files,
                   uint32_t* damage, uint32_t method = kMethodBlock);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
