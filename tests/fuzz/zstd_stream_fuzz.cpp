// Zstandard entry streams as the maker's tool reads them: the input is an
// entry from its unpacked-size field on (4 bytes, then the stream). The
// frame-header check must read every header it passes as libzstd does, and
// the tool's reader (layout, piece table, each header, then libzstd under
// the same window limit) must never hand out more than the unpacked size,
// and all of it whenever it finds no damage.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, for the comparison
#include <zstd.h>

#include "src/format/entry.h"
#include "src/format/zstd_frame.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/vlpack/codec/zstd_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t unpacked = ReadLe32(data);
  const uint8_t* stream = data + 4;
  const uint32_t streamSize = uint32_t(size - 4);

  ZstdFrameHeader header;
  const uint32_t headSize = std::min<uint32_t>(streamSize, kZstdMaxFrameHeader);
  if (CheckZstdFrameHeader(stream, headSize, unpacked, &header) == kZstdSound) {
    ZSTD_frameHeader library;
    CHECK(ZSTD_getFrameHeader(&library, stream, streamSize) == 0);
    CHECK(library.frameType == ZSTD_frame);
    CHECK(library.frameContentSize == unpacked);
    CHECK(library.windowSize == header.windowSize);
    CHECK(library.windowSize <= kZstdMaxWindow);
    CHECK(library.headerSize == header.headerSize);
    CHECK(library.dictID == 0);
    CHECK(library.checksumFlag == 1);
  }

  ZstdLayout layout;
  const uint32_t tableHead = std::min<uint32_t>(streamSize, kZstdPieceTableHead);
  if (ReadZstdLayout(stream, tableHead, streamSize, unpacked, &layout) == kZstdSound) {
    CHECK(layout.tableSize <= streamSize);
    CHECK(layout.count >= 1 && layout.count <= 4096);
    CHECK(uint64_t(layout.pieceSize) * layout.count >= unpacked);
    CHECK(layout.pieceSize <= kZstdMaxPiece);
  }

  // One decoder for the run, as the tool keeps one per setup.
  static ZstdDecoder decoder;
  uint64_t produced = 0;
  uint32_t damage = 0;
  const bool read = decoder.Decode(
      [&](uint64_t offset, uint8_t* buffer, size_t n) {
        CHECK(offset + n <= streamSize);
        memcpy(buffer, stream + offset, n);
        return true;
      },
      0, streamSize, unpacked,
      [&](const uint8_t*, size_t n) {
        produced += n;
        CHECK(produced <= unpacked);
      },
      &damage);
  CHECK(read);
  if (damage == kZstdSound) CHECK(produced == unpacked);
  return 0;
}
