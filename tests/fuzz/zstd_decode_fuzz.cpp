// The stub's Zstandard decoder (src/format/zstd_decode.h) on arbitrary
// entries, through libzstd's decompression part built as the stub builds
// it (cmake/fuzz.cmake). The input is an entry from its unpacked-size
// field on (4 bytes, then the stream). Each input runs both ways setup
// decodes an entry:
//   whole   ZstdDecodeFrom, as one thread decodes a file (one frame, or a
//           piece table and its frames one after another);
//   pieces  for a sound piece table, ZstdReadTable, then each piece's frame
//           alone with ZstdDecodeFrameFrom from its offset, as the decoding
//           threads take them.
// Both must hand out no more than the entry (or piece) unpacks to, all of
// it when they find no damage, the same bytes, and the same outcome: the
// pieces' first damage is the whole stream's. No byte past the stream, or
// past a piece's frame, is asked for or looked at.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "src/format/entry.h"
#include "src/format/zstd_decode.h"
#include "src/format/zstd_frame.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/zstd_stub_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size - 4 > UINT32_MAX) return 0;
  const uint32_t unpacked = ReadLe32(data);
  if (unpacked > harness::kMaxUnpacked) return 0;
  const uint8_t* stream = data + 4;
  const uint32_t streamSize = uint32_t(size - 4);

  // One decoder for the whole streams and one for the pieces, each kept
  // across inputs as a thread keeps its own.
  static harness::Decoder whole, worker;

  harness::Output got;
  got.keep = harness::Output::Buffer(0);
  got.limit = unpacked;
  uint32_t damage;
  {
    harness::Source in(stream, streamSize, 0, streamSize);
    ByteSource source = in.source();
    ByteSink sink = {harness::Collect, &got};
    damage = ZstdDecodeFrom(&source, streamSize, unpacked, &whole.slot, &sink);
  }
  CHECK(harness::KnownDamage(damage) && damage < kZstdBlockDamageBase);
  CHECK(damage != kZstdNoMemory);
  if (damage == kZstdSound) CHECK(got.size == unpacked);

  ZstdLayout layout;
  const uint32_t head = std::min(streamSize, kZstdPieceTableHead);
  if (ReadZstdLayout(stream, head, streamSize, unpacked, &layout) != kZstdSound) return 0;
  if (!layout.tableSize) {
    // One frame: one shorter than the least frame is cut; else its header
    // check decides first, before the library sees a byte.
    ZstdFrameHeader header;
    uint32_t check = CheckZstdPieceSizes(stream, &layout, streamSize);
    if (!check) {
      check = CheckZstdFrameHeader(stream, std::min(streamSize, kZstdMaxFrameHeader), unpacked,
                                   &header);
    }
    if (check) CHECK(damage == check && got.size == 0);
    return 0;
  }

  // The pieces, as setup hands them to its threads.
  std::vector<uint8_t> table(kZstdMaxTable + 32);
  uint32_t tableDamage;
  {
    harness::Source in(stream, streamSize, 0, streamSize);
    ByteSource source = in.source();
    uint32_t read = 0;
    ZstdLayout again;
    tableDamage = ZstdReadTable(&source, streamSize, unpacked, &again, &read);
    CHECK(read <= streamSize);
    if (!tableDamage) {
      CHECK(again.tableSize == layout.tableSize && again.count == layout.count &&
            again.pieceSize == layout.pieceSize && read == layout.tableSize);
      memcpy(table.data(), source.buffer, layout.tableSize);
    }
  }
  if (tableDamage) {
    CHECK(damage == tableDamage && got.size == 0);
    return 0;
  }
  uint64_t frameAt = layout.tableSize;
  uint32_t first = kZstdSound;
  for (uint32_t i = 0; i < layout.count; ++i) {
    const uint32_t frameSize = ZstdPieceFrameSize(table.data(), &layout, streamSize, i);
    const uint32_t expected = ZstdPieceUnpacked(&layout, unpacked, i);
    CHECK(frameAt + frameSize <= streamSize);
    // Compared on arrival with the whole stream's bytes, as far as those
    // went before its first damage.
    const uint64_t at = uint64_t(i) * layout.pieceSize;
    harness::Output piece;
    piece.limit = expected;
    if (first == kZstdSound && at < got.size) {
      piece.against = got.keep + at;
      piece.againstSize = got.size - at;
    }
    uint32_t pieceDamage;
    {
      harness::Source in(stream, streamSize, uint32_t(frameAt), uint32_t(frameAt + frameSize));
      ByteSource source = in.source();
      ByteSink sink = {harness::Collect, &piece};
      pieceDamage = ZstdDecodeFrameFrom(&source, frameSize, expected, &worker.slot, &sink);
    }
    CHECK(harness::KnownDamage(pieceDamage) && pieceDamage < kZstdBlockDamageBase);
    if (pieceDamage == kZstdSound) CHECK(piece.size == expected);
    if (first == kZstdSound) {
      // Up to the first damage, the whole stream decoded every piece.
      if (pieceDamage == kZstdSound) CHECK(piece.againstSize >= expected);
      first = pieceDamage;
    }
    frameAt += frameSize;
  }
  CHECK(frameAt == streamSize);
  CHECK(first == damage);
  return 0;
}
