// Zstandard blocks: several consecutive product files packed as one
// stream, so that what one file shares with the next is used, while
// separate blocks still decode on separate threads. Platform-free and free
// of the library, as zstd_frame.h is.
//
// Every file of a block keeps an entry of its own (name, stamp,
// attributes, unpacked size; its copy-mode key by payload order), so the
// archive is still one entry per file:
//
//   the block's first file: magic "VLB\0"; its stream is the block's
//   (below), which holds the bytes of every file of the block.
//   each further file: magic "VLC\0" ("continued") and an empty stream.
//
// The block's stream, after its first entry's unpacked-size field:
//      0  4  kZstdBlockTableMagic (a skippable frame, so the stream is
//            still a plain run of frames that any decoder reads whole)
//      4  4  frame size: 8 + 4 x count, the bytes after this field
//      8  4  count: the files of the block, this one and the count - 1
//            "VLC\0" entries right after it, 1 to kZstdMaxBlockFiles
//     12  4  unpacked size of the block: the sum of its files' unpacked
//            sizes, at most kZstdMaxBlock
//     16 4xcount  each file's check: the low 32 bits of XXH64 (seed 0) of
//            its bytes, so that a file is known sound once its last byte
//            is decoded, long before the frame's checksum is read
//   then one frame that fills the rest of the stream exactly and unpacks
//   to the block's bytes, the files' back to back in entry order: with its
//   content size and checksum, no dictionary, a window of at most
//   kZstdMaxWindow bytes (as every frame of a Zstandard entry).
//
// The seal's methods field names blocks (kSealMethodBlocks) beside
// Zstandard: a reader that knows Zstandard but not blocks refuses the
// setup whole, before anything is written. Numbers little-endian.
//
// LZMA blocks (src/format/lzma_decode.h) have the same layout with a
// first file's magic "VLL\0" and a table magic of their own, and an LZMA
// stream where the frame stands.
#pragma once

#include <stdint.h>

#include "src/format/entry.h"

const uint8_t kEntryMagicBlock[4] = {0x56, 0x4C, 0x42, 0x00};      // "VLB\0"
const uint8_t kEntryMagicInBlock[4] = {0x56, 0x4C, 0x43, 0x00};    // "VLC\0"
const uint8_t kEntryMagicLzmaBlock[4] = {0x56, 0x4C, 0x4C, 0x00};  // "VLL\0"

// One of the sixteen skippable-frame magics, taken for the block table.
const uint32_t kZstdBlockTableMagic = 0x184D2A5B;
// And the next for an LZMA block's table.
const uint32_t kLzmaBlockTableMagic = 0x184D2A5C;
const uint32_t kZstdBlockTableHead = 16;  // magic, frame size, count, unpacked size

// The most files one block holds: each file of a block on its way takes a
// record in setup, so this bounds what a block asks for (4,096 records of
// some 300 bytes: 1.2 MB) whatever its files' sizes.
const uint32_t kZstdMaxBlockFiles = 4096;
// The largest block a reader accepts: decoding streams a block through the
// window, so its size costs no memory, only the share of work one thread
// can take.
const uint32_t kZstdMaxBlock = 256u << 20;
// The largest block table.
const uint32_t kZstdMaxBlockTable = kZstdBlockTableHead + 4 * kZstdMaxBlockFiles;

// Why a block is damaged, beyond what zstd_frame.h tells of its frame.
enum ZstdBlockDamage {
  kZstdBlockSound = 0,
  kZstdBlockCut = 1,          // the table runs past the stream, or no frame follows
  kZstdBlockNoTable = 2,      // the stream does not start with a block table
  kZstdBlockTableSize = 3,    // the table's frame size is not 8 + 4 x count
  kZstdBlockCount = 4,        // no files, too many, or more than entries remain
  kZstdBlockTooLarge = 5,     // a block past kZstdMaxBlock
  kZstdBlockTooSmall = 6,     // the first file's bytes alone pass the block's
  kZstdBlockSizes = 7,        // the files' sizes do not add up to the block's
  kZstdBlockFollower = 8,     // a "VLC\0" entry where none may stand, or one
                              // missing where the block needs it, or one
                              // with a stream of its own
  kZstdBlockFileCheck = 9,    // a file's bytes do not match its check
  kZstdBlockDamageKinds = 10,
};

// What a sound block table says.
struct ZstdBlock {
  uint32_t count;      // files, the first included
  uint32_t unpacked;   // bytes of the block
  uint32_t tableSize;  // bytes before the frame: 16 + 4 x count
  uint32_t frameSize;  // the frame's bytes: the rest of the stream
};

// Reads the block table from the first bytes of a block's stream (head:
// headSize of them, at least kZstdBlockTableHead or the whole stream when
// it is shorter) of streamSize bytes, whose first file unpacks to
// firstUnpacked bytes and after which at most entriesAfter entries
// follow. Checks everything the head tells before anything is allocated
// for the block; the checks of the files themselves need the table
// whole (ZstdBlockCheckOf). Returns kZstdBlockSound and fills *block.
uint32_t ReadZstdBlockTable(const uint8_t* head, uint32_t headSize, uint32_t streamSize,
                            uint32_t firstUnpacked, uint32_t entriesAfter, ZstdBlock* block);

// The same for the first file of a block of either method (kMethodBlock,
// kMethodLzmaBlock): its table magic, and the least stream after it.
uint32_t ReadBlockTableOf(uint32_t method, const uint8_t* head, uint32_t headSize,
                          uint32_t streamSize, uint32_t firstUnpacked, uint32_t entriesAfter,
                          ZstdBlock* block);

// Whether an entry's method starts a block.
inline int StartsBlock(uint32_t method) {
  return method == kMethodBlock || method == kMethodLzmaBlock;
}

// File index's check, from the table (block->tableSize bytes).
inline uint32_t ZstdBlockCheckOf(const uint8_t* table, uint32_t index) {
  const uint8_t* p = table + kZstdBlockTableHead + 4 * index;
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Adds a further file of unpacked bytes to the sizes of a block seen so
// far (*sum, starting at the first file's), as its entries are read in
// order. Returns kZstdBlockSizes once the sum passes the block's, or, at
// the last file (last set), does not reach it exactly.
inline uint32_t AddZstdBlockFile(const ZstdBlock* block, uint64_t* sum, uint32_t unpacked,
                                 int last) {
  *sum += unpacked;
  return *sum > block->unpacked || (last && *sum != block->unpacked) ? kZstdBlockSizes
                                                                      : kZstdBlockSound;
}
