// The stub's decoder of blocks on arbitrary blocks: Zstandard blocks
// (ZstdReadBlockTable, then ZstdDecodeBlockFrom) through libzstd's
// decompression part built as the stub builds it, or, built with
// VL_FUZZ_LZMA_BLOCKS, LZMA blocks (LzmaReadBlockTable, then
// LzmaDecodeBlockFrom) through the LZMA SDK's decoder built likewise. The
// input (kind `block`, `lzma-block`):
//      0  4  the first file's unpacked size (its "VLB\0" or "VLL\0" entry's)
//      4  1  k: the entries after it
//      5 4xk each one's unpacked size, in order
//   then the block's stream.
// The decoder must begin the files in order, each with its own size, hand
// out no byte past the file at hand, end each after exactly its bytes and
// say whether they match the file's check (recomputed here from the bytes
// handed out), stop after a file that does not, and, for a sound block,
// hand out every file whole. Its outcome must agree with the block's frame
// decoded alone: a damage of the frame is the block's outcome unless a
// file's size or check was refused first, and a sound block is a sound
// frame of the same bytes. The LZMA block's stream alone is decoded by the
// SDK's one-call decoder, into a buffer the block's size, as its own
// reference.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "src/format/entry.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_block.h"
#include "src/format/zstd_decode.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/zstd_stub_harness.h"

#define XXH_NAMESPACE ZSTD_
#define XXH_STATIC_LINKING_ONLY
#include <common/xxhash.h>

#ifdef VL_FUZZ_LZMA_BLOCKS
extern "C" {
#include <LzmaDec.h>
}
#endif

namespace {

#ifdef VL_FUZZ_LZMA_BLOCKS
const bool kLzma = true;
#else
const bool kLzma = false;
#endif

struct Files {
  const uint32_t* sizes;  // the entries' unpacked sizes, the first included
  uint32_t entries;
  const uint8_t* table;   // the block table, for the checks
  uint32_t count;         // the block's files
  uint32_t next = 0;      // the next file to begin
  bool open = false;
  bool stopped = false;   // a file ended unsound
  uint32_t sound = 0;     // files ended sound, in order from the first
  uint8_t* bytes;         // every byte handed out, in order
  size_t size = 0;        // how many
  size_t fileAt = 0;      // where the open file's bytes start
  size_t soundSize = 0;   // the bytes of the files ended sound
};

uint32_t Begin(void* context, uint32_t index) {
  Files* f = static_cast<Files*>(context);
  CHECK(!f->open && !f->stopped);
  CHECK(index == f->next && index < f->count && index < f->entries);
  f->next++;
  f->open = true;
  f->fileAt = f->size;
  return f->sizes[index];
}

void Write(void* context, const uint8_t* data, uint32_t size) {
  Files* f = static_cast<Files*>(context);
  CHECK(f->open && !f->stopped);
  CHECK(size > 0 && size <= f->sizes[f->next - 1] - (f->size - f->fileAt));
  // Within the block's size, checked against the cap before decoding.
  CHECK(size <= harness::kMaxUnpacked - f->size);
  memcpy(f->bytes + f->size, data, size);
  f->size += size;
}

void End(void* context, uint32_t index, int sound) {
  Files* f = static_cast<Files*>(context);
  CHECK(f->open && !f->stopped && index + 1 == f->next);
  const size_t length = f->size - f->fileAt;
  CHECK(length == f->sizes[index]);
  const uint32_t check = uint32_t(ZSTD_XXH64(f->bytes + f->fileAt, length, 0));
  CHECK(!!sound == (check == ZstdBlockCheckOf(f->table, index)));
  f->open = false;
  if (sound) {
    CHECK(f->sound == index);
    f->sound++;
    f->soundSize = f->size;
  } else {
    f->stopped = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > UINT32_MAX) return 0;
  const uint32_t entries = 1 + data[4];
  const size_t streamAt = 5 + 4 * size_t(entries - 1);
  if (size < streamAt) return 0;
  std::vector<uint32_t> sizes(entries);
  sizes[0] = ReadLe32(data);
  for (uint32_t i = 1; i < entries; ++i) sizes[i] = ReadLe32(data + 5 + 4 * (i - 1));
  const uint8_t* stream = data + streamAt;
  const uint32_t streamSize = uint32_t(size - streamAt);

#ifdef VL_FUZZ_LZMA_BLOCKS
  static harness::LzmaDecoder decoder;
#else
  static harness::Decoder decoder, alone;
#endif

  harness::Source in(stream, streamSize, 0, streamSize);
  ByteSource source = in.source();
  ZstdBlock block;
  uint32_t got = 0;
#ifdef VL_FUZZ_LZMA_BLOCKS
  uint32_t damage =
      LzmaReadBlockTable(&source, streamSize, sizes[0], entries - 1, &block, &got);
#else
  uint32_t damage =
      ZstdReadBlockTable(&source, streamSize, sizes[0], entries - 1, &block, &got);
#endif
  CHECK(got <= streamSize && got == in.taken());
  if (damage) {
    CHECK(damage > kZstdBlockDamageBase && damage < kZstdBlockDamageBase + kZstdBlockDamageKinds);
    return 0;
  }
  CHECK(block.count >= 1 && block.count <= entries && block.count <= kZstdMaxBlockFiles);
  CHECK(block.tableSize == kZstdBlockTableHead + 4 * block.count && got == block.tableSize);
  CHECK(block.tableSize + block.frameSize == streamSize);
  CHECK(sizes[0] <= block.unpacked);
  if (block.unpacked > harness::kMaxUnpacked) return 0;
  // The table from the stream itself: the decoder may have moved its buffer.
  std::vector<uint8_t> table(stream, stream + block.tableSize);

  Files files;
  files.bytes = harness::Output::Buffer(0);
  files.sizes = sizes.data();
  files.entries = entries;
  files.table = table.data();
  files.count = block.count;
  BlockFiles out = {Begin, Write, End, &files};
#ifdef VL_FUZZ_LZMA_BLOCKS
  damage = LzmaDecodeBlockFrom(&source, &block, got, &decoder.slot, &out);
#else
  damage = ZstdDecodeBlockFrom(&source, &block, got, &decoder.slot, &out);
#endif
  CHECK(harness::KnownDamage(damage, kLzma) && damage != kZstdNoMemory);
  CHECK(!files.stopped || damage == ZstdBlockDamageOf(kZstdBlockFileCheck));
  if (damage == kZstdSound) {
    CHECK(files.next == block.count && !files.open && files.sound == block.count);
    CHECK(files.size == block.unpacked);
  }

#ifdef VL_FUZZ_LZMA_BLOCKS
  // The stream alone, through the SDK's own one-call decoder with the
  // whole block as its dictionary: sound exactly when it decodes to the
  // block's bytes with nothing left over, under the fields setup takes.
  const uint8_t* lzma = stream + block.tableSize;
  bool alone_sound = false;
  SizeT decoded = 0;
  if (block.frameSize >= kLzmaPropertiesSize && !CheckLzmaProperties(lzma)) {
    ISzAlloc allocator = {[](void*, size_t n) { return malloc(n); },
                          [](void*, void* p) { free(p); }};
    uint8_t* out = harness::Output::Buffer(1);
    decoded = block.unpacked;
    SizeT taken = block.frameSize - kLzmaPropertiesSize;
    ELzmaStatus status;
    const SRes result = LzmaDecode(out, &decoded, lzma + kLzmaPropertiesSize, &taken, lzma,
                                   kLzmaPropertiesSize, LZMA_FINISH_END, &status, &allocator);
    alone_sound = result == SZ_OK && decoded == block.unpacked &&
                  taken == block.frameSize - kLzmaPropertiesSize &&
                  (status == LZMA_STATUS_FINISHED_WITH_MARK ||
                   status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    // The files ended sound are its first bytes: on damage the SDK says it
    // made nothing, yet what it decoded before stands in its buffer.
    CHECK(memcmp(out, files.bytes, files.soundSize) == 0);
    if (alone_sound) CHECK(memcmp(out, files.bytes, files.size) == 0);
  }
  if (damage == kZstdSound) CHECK(alone_sound);
  if (damage && damage < kZstdBlockDamageBase) CHECK(!alone_sound);
  if (alone_sound) CHECK(damage == kZstdSound || damage > kZstdBlockDamageBase);
#else
  // The frame alone, as any decoder would read it: the files ended sound
  // are its first bytes.
  harness::Output frame;
  frame.limit = block.unpacked;
  frame.against = files.bytes;
  frame.againstSize = files.soundSize;
  uint32_t frameDamage;
  {
    harness::Source alone_in(stream, streamSize, block.tableSize, streamSize);
    ByteSource frameSource = alone_in.source();
    ByteSink sink = {harness::Collect, &frame};
    frameDamage =
        ZstdDecodeFrameFrom(&frameSource, block.frameSize, block.unpacked, &alone.slot, &sink);
  }
  CHECK(harness::KnownDamage(frameDamage) && frameDamage < kZstdBlockDamageBase);
  CHECK(frame.size >= files.soundSize);
  if (damage == kZstdSound) CHECK(frameDamage == kZstdSound);
  if (damage && damage < kZstdBlockDamageBase) CHECK(frameDamage == damage);
  if (frameDamage) CHECK(damage != kZstdSound);
#endif
  return 0;
}
