// The block table of a Zstandard block, read and checked before anything
// is allocated for the block.
#include "src/format/zstd_block.h"

#include "src/format/entry.h"
#include "src/format/zstd_frame.h"

uint32_t ReadZstdBlockTable(const uint8_t* head, uint32_t headSize, uint32_t streamSize,
                            uint32_t firstUnpacked, uint32_t entriesAfter, ZstdBlock* block) {
  return ReadBlockTableOf(kMethodBlock, head, headSize, streamSize, firstUnpacked, entriesAfter,
                          block);
}

uint32_t ReadBlockTableOf(uint32_t method, const uint8_t* head, uint32_t headSize,
                          uint32_t streamSize, uint32_t firstUnpacked, uint32_t entriesAfter,
                          ZstdBlock* block) {
  const int lzma = method == kMethodLzmaBlock;
  const uint32_t magic = lzma ? kLzmaBlockTableMagic : kZstdBlockTableMagic;
  if (streamSize < kZstdBlockTableHead || headSize < kZstdBlockTableHead) {
    return streamSize >= 4 && ReadLe32(head) != magic ? kZstdBlockNoTable : kZstdBlockCut;
  }
  if (ReadLe32(head) != magic) return kZstdBlockNoTable;
  uint32_t frame = ReadLe32(head + 4), count = ReadLe32(head + 8),
           unpacked = ReadLe32(head + 12);
  if (count == 0 || count > kZstdMaxBlockFiles || count - 1 > entriesAfter) {
    return kZstdBlockCount;
  }
  if (frame != 8 + 4 * count) return kZstdBlockTableSize;
  if (unpacked > kZstdMaxBlock) return kZstdBlockTooLarge;
  if (firstUnpacked > unpacked || (count == 1 && firstUnpacked != unpacked)) {
    return kZstdBlockTooSmall;
  }
  uint32_t tableSize = kZstdBlockTableHead + 4 * count;
  // The frame after the table: at least its header and one empty block;
  // an LZMA stream its properties and the range coder's first bytes.
  if (streamSize < tableSize || streamSize - tableSize < (lzma ? 10u : 9u)) return kZstdBlockCut;
  // No stream byte of either yields more than 32 KB: LZMA's longest match,
  // 273 bytes, costs more than a tenth of a bit (14 decisions of at least
  // 0.022 bits each), so a byte yields less than 22 KB.
  if (!ZstdUnpackedSizeFits(unpacked, streamSize - tableSize)) return kZstdBlockTooLarge;
  block->count = count;
  block->unpacked = unpacked;
  block->tableSize = tableSize;
  block->frameSize = streamSize - tableSize;
  return kZstdBlockSound;
}
