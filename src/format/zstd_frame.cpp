// The format, guarded: a Zstandard entry's piece layout and each frame's
// header, checked before any decoder allocates for them.
#include "src/format/zstd_frame.h"

#include "src/format/entry.h"

// The smallest frame that carries a content size and a checksum: magic,
// descriptor, a 1-byte content size, one empty block's header, checksum.
static const uint32_t kZstdMinFrame = 4 + 1 + 1 + 3 + 4;

uint32_t CheckZstdFrameHeader(const uint8_t* data, uint32_t size, uint32_t expectedSize,
                              ZstdFrameHeader* header) {
  if (size < 4) return kZstdHeaderCut;
  if (ReadLe32(data) != kZstdFrameMagic) return kZstdNotAFrame;
  if (size < 5) return kZstdHeaderCut;
  const uint8_t descriptor = data[4];
  const uint32_t sizeFlag = descriptor >> 6;
  const int singleSegment = (descriptor >> 5) & 1;
  const uint32_t dictionaryFlag = descriptor & 3;
  static const uint8_t kDictionaryBytes[4] = {0, 1, 2, 4};
  static const uint8_t kContentSizeBytes[4] = {0, 2, 4, 8};
  uint32_t contentBytes = kContentSizeBytes[sizeFlag];
  if (sizeFlag == 0 && singleSegment) contentBytes = 1;
  const uint32_t headerSize =
      5 + (singleSegment ? 0 : 1) + kDictionaryBytes[dictionaryFlag] + contentBytes;
  if (size < headerSize) return kZstdHeaderCut;
  if (descriptor & 0x08) return kZstdReservedBit;
  // Even an ID of 0 is refused: the tool writes no ID field at all.
  if (dictionaryFlag) return kZstdDictionary;
  if (!(descriptor & 0x04)) return kZstdNoChecksum;
  if (contentBytes == 0) return kZstdNoContentSize;

  const uint8_t* field = data + headerSize - contentBytes;
  uint32_t content = 0;
  if (contentBytes == 1) {
    content = field[0];
  } else if (contentBytes == 2) {
    content = ReadLe16(field) + 256u;
  } else {
    content = ReadLe32(field);
    if (contentBytes == 8 && ReadLe32(field + 4) != 0) return kZstdContentSize;
  }
  if (content != expectedSize) return kZstdContentSize;

  uint32_t window = content;
  if (!singleSegment) {
    // Exponent and mantissa: (1 << (10 + e)) plus m eighths of it. Worked
    // in 32 bits, which hold everything up to the limit.
    const uint32_t exponent = data[5] >> 3, mantissa = data[5] & 7;
    if (exponent > 13) return kZstdWindowTooLarge;
    const uint32_t base = 1u << (10 + exponent);
    window = base + (base >> 3) * mantissa;
  }
  if (window > kZstdMaxWindow) return kZstdWindowTooLarge;
  header->headerSize = headerSize;
  header->windowSize = window;
  header->contentSize = content;
  return kZstdSound;
}

uint32_t ReadZstdLayout(const uint8_t* head, uint32_t headSize, uint32_t streamSize,
                        uint32_t unpackedSize, ZstdLayout* layout) {
  if (headSize < 4) return kZstdHeaderCut;
  const uint32_t magic = ReadLe32(head);
  if (magic == kZstdFrameMagic) {
    // One frame decodes into one buffer of its size: keep it to a piece's.
    if (unpackedSize > kZstdMaxPiece) return kZstdOneFrameTooLarge;
    layout->pieceSize = unpackedSize;
    layout->count = 1;
    layout->tableSize = 0;
    return kZstdSound;
  }
  if (magic != kZstdPieceTableMagic) return kZstdNoLayout;
  if (headSize < kZstdPieceTableHead) return kZstdTableCut;
  const uint32_t frameSize = ReadLe32(head + 4);
  const uint32_t pieceSize = ReadLe32(head + 8);
  const uint32_t count = ReadLe32(head + 12);
  if (pieceSize < kZstdMinPiece || pieceSize > kZstdMaxPiece) return kZstdPieceSize;
  // A file of one piece is one frame, so a table has two pieces or more.
  if (unpackedSize <= pieceSize || count != (unpackedSize - 1) / pieceSize + 1) {
    return kZstdPieceCount;
  }
  // count is at most 4,096 here: no sum below overflows.
  if (frameSize != 8 + 4 * count) return kZstdPieceCount;
  if (8 + frameSize > streamSize) return kZstdTableCut;
  layout->pieceSize = pieceSize;
  layout->count = count;
  layout->tableSize = 8 + frameSize;
  return kZstdSound;
}

uint32_t CheckZstdPieceSizes(const uint8_t* table, const ZstdLayout* layout, uint32_t streamSize) {
  if (layout->tableSize == 0) return streamSize < kZstdMinFrame ? kZstdHeaderCut : kZstdSound;
  uint32_t left = streamSize - layout->tableSize;
  for (uint32_t i = 0; i < layout->count; ++i) {
    const uint32_t size = ReadLe32(table + kZstdPieceTableHead + 4 * i);
    if (size < kZstdMinFrame || size > left) return kZstdPieceSizes;
    left -= size;
  }
  return left == 0 ? kZstdSound : kZstdPieceSizes;
}

uint32_t ZstdPieceFrameSize(const uint8_t* table, const ZstdLayout* layout, uint32_t streamSize,
                            uint32_t index) {
  if (layout->tableSize == 0) return streamSize;
  return ReadLe32(table + kZstdPieceTableHead + 4 * index);
}

uint32_t ZstdPieceUnpacked(const ZstdLayout* layout, uint32_t unpackedSize, uint32_t index) {
  if (index + 1 < layout->count) return layout->pieceSize;
  return unpackedSize - layout->pieceSize * (layout->count - 1);
}
