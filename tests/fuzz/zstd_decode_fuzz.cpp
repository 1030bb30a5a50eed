// The stub's Zstandard decoder (src/archive/zstd_decode.h) on arbitrary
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

#include "src/archive/entry.h"
#include "src/archive/zstd_decode.h"
#include "src/archive/zstd_frame.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/zstd_stub_harness.h"

namespace {

struct Output {
  std::vector<uint8_t> bytes;
  uint32_t limit;
};

void Collect(void* context, const uint8_t* data, uint32_t size) {
  Output* out = static_cast<Output*>(context);
  CHECK(size > 0 && size <= kZstdOutBlock);
  CHECK(size <= out->limit - out->bytes.size());
  out->bytes.insert(out->bytes.end(), data, data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size - 4 > UINT32_MAX) return 0;
  const uint32_t unpacked = ReadLe32(data);
  if (unpacked > harness::kMaxUnpacked) return 0;
  const uint8_t* stream = data + 4;
  const uint32_t streamSize = uint32_t(size - 4);

  // One decoder for the whole streams and one for the pieces, each kept
  // across inputs as a thread keeps its own.
  static harness::Decoder whole, worker;

  Output got = {{}, unpacked};
  uint32_t damage;
  {
    harness::Source in(stream, streamSize, 0, streamSize);
    ByteSource source = in.source();
    ByteSink sink = {Collect, &got};
    damage = ZstdDecodeFrom(&source, streamSize, unpacked, &whole.slot, &sink);
  }
  CHECK(harness::KnownDamage(damage) && damage < kZstdBlockDamageBase);
  CHECK(damage != kZstdNoMemory);
  if (damage == kZstdSound) CHECK(got.bytes.size() == unpacked);

  ZstdLayout layout;
  const uint32_t head = std::min(streamSize, kZstdPieceTableHead);
  if (ReadZstdLayout(stream, head, streamSize, unpacked, &layout) != kZstdSound) return 0;
  if (!layout.tableSize) {
    // One frame: its header check decides first.
    ZstdFrameHeader header;
    const uint32_t check = CheckZstdFrameHeader(
        stream, std::min(streamSize, kZstdMaxFrameHeader), unpacked, &header);
    if (check) CHECK(damage == check && got.bytes.empty());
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
    CHECK(damage == tableDamage && got.bytes.empty());
    return 0;
  }
  uint64_t frameAt = layout.tableSize;
  uint32_t first = kZstdSound;
  for (uint32_t i = 0; i < layout.count; ++i) {
    const uint32_t frameSize = ZstdPieceFrameSize(table.data(), &layout, streamSize, i);
    const uint32_t expected = ZstdPieceUnpacked(&layout, unpacked, i);
    CHECK(frameAt + frameSize <= streamSize);
    Output piece = {{}, expected};
    uint32_t pieceDamage;
    {
      harness::Source in(stream, streamSize, uint32_t(frameAt), uint32_t(frameAt + frameSize));
      ByteSource source = in.source();
      ByteSink sink = {Collect, &piece};
      pieceDamage = ZstdDecodeFrameFrom(&source, frameSize, expected, &worker.slot, &sink);
    }
    CHECK(harness::KnownDamage(pieceDamage) && pieceDamage < kZstdBlockDamageBase);
    if (pieceDamage == kZstdSound) CHECK(piece.bytes.size() == expected);
    // The same bytes as the whole stream's decoding, as far as both went.
    const uint64_t at = uint64_t(i) * layout.pieceSize;
    if (first == kZstdSound) {
      const size_t common =
          at < got.bytes.size() ? std::min<size_t>(piece.bytes.size(), got.bytes.size() - at) : 0;
      CHECK(memcmp(piece.bytes.data(), got.bytes.data() + at, common) == 0);
      if (pieceDamage == kZstdSound) CHECK(common == expected);
      first = pieceDamage;
    }
    frameAt += frameSize;
  }
  CHECK(frameAt == streamSize);
  CHECK(first == damage);
  return 0;
}
