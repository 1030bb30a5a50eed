// What the targets on the stub's Zstandard decoder share: its memory, from
// an allocator that counts what the library holds, and a source that
// hands out a stream from an exactly sized copy into a buffer whose bytes
// the decoder has not been given yet are poisoned, so that AddressSanitizer
// stops a read of them by our code or by the library.
#pragma once

#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "src/format/byte_stream.h"
#include "src/format/codec.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_decode.h"
#include "tests/fuzz/fuzz_check.h"

namespace harness {

// Inputs that unpack to more only cost time: the decoder streams through
// the same window whatever the size.
const uint32_t kMaxUnpacked = 16u << 20;

// The most the library may hold at once: the largest window, a block of
// input and one of output in its own buffers, and its context, all well
// within a megabyte besides the window; then the stub's output block.
const size_t kMaxHeld = kZstdMaxWindow + (1u << 20) + kZstdOutBlock;

struct Held {
  size_t now = 0, peak = 0;
};

inline void* Take(void* opaque, size_t size) {
  Held* held = static_cast<Held*>(opaque);
  size_t* block = static_cast<size_t*>(malloc(size + sizeof(size_t)));
  if (!block) return nullptr;
  *block = size;
  held->now += size;
  if (held->now > held->peak) held->peak = held->now;
  CHECK(held->now <= kMaxHeld);
  return block + 1;
}

inline void Give(void* opaque, void* address) {
  if (!address) return;
  Held* held = static_cast<Held*>(opaque);
  size_t* block = static_cast<size_t*>(address) - 1;
  CHECK(*block <= held->now);
  held->now -= *block;
  free(block);
}

// A decoder kept from input to input, as the stub keeps one per thread
// from entry to entry.
struct Decoder {
  Held held;
  ZstdSlot slot;
  Decoder() {
    slot.context = nullptr;
    slot.out = nullptr;
    slot.memory = {Take, Give, &held};
  }
};

// The same for LZMA blocks: the SDK's state, its probabilities and a
// dictionary of at most kLzmaMaxDictionary, well within kMaxHeld.
struct LzmaDecoder {
  Held held;
  LzmaSlot slot = {};
  LzmaDecoder() { slot.memory = {Take, Give, &held}; }
};

// The stream from `from` to its end, read as the stub reads a file: the
// decoder may ask for no byte past `limit` (an offset in the stream).
class Source {
 public:
  Source(const uint8_t* stream, uint32_t size, uint32_t from, uint32_t limit)
      : data_(new uint8_t[size - from + !(size - from)]), size_(size - from),
        limit_(limit - from), buffer_(new uint8_t[kStreamChunk]) {
    memcpy(data_.get(), stream + from, size_);
    ASAN_POISON_MEMORY_REGION(buffer_.get(), kStreamChunk);
  }
  ~Source() { ASAN_UNPOISON_MEMORY_REGION(buffer_.get(), kStreamChunk); }

  ByteSource source() { return {Read, this, buffer_.get(), kStreamChunk}; }
  uint32_t taken() const { return at_; }

 private:
  static uint32_t Read(void* context, uint8_t* buffer, uint32_t size) {
    Source* self = static_cast<Source*>(context);
    uint8_t* const start = self->buffer_.get();
    CHECK(buffer >= start && buffer + size <= start + kStreamChunk);
    // Asked only for bytes of its stream or its frame.
    CHECK(size <= self->limit_ - self->at_);
    const uint32_t n = size < self->size_ - self->at_ ? size : self->size_ - self->at_;
    ASAN_UNPOISON_MEMORY_REGION(buffer, n);
    memcpy(buffer, self->data_.get() + self->at_, n);
    self->at_ += n;
    // What follows is stale or unread: no one is to look at it.
    ASAN_POISON_MEMORY_REGION(buffer + n, start + kStreamChunk - (buffer + n));
    return n;
  }

  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_, limit_, at_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// Where decoded bytes go: kept in a buffer of kMaxUnpacked bytes taken
// once (growing a vector to megabytes for every input took most of the
// time), or compared on arrival with bytes kept before.
struct Output {
  uint8_t* keep = nullptr;          // where to keep them, or null
  const uint8_t* against = nullptr;  // what they must be, or null
  size_t againstSize = 0;           // how far `against` goes
  size_t size = 0;                  // bytes handed out so far
  size_t limit = 0;                 // the most that may be handed out

  static uint8_t* Buffer(int which) {
    static uint8_t* buffers[2] = {new uint8_t[kMaxUnpacked], new uint8_t[kMaxUnpacked]};
    return buffers[which];
  }
};

inline void Collect(void* context, const uint8_t* data, uint32_t size) {
  Output* out = static_cast<Output*>(context);
  CHECK(size > 0 && size <= kZstdOutBlock);
  CHECK(size <= out->limit - out->size);
  if (out->keep) memcpy(out->keep + out->size, data, size);
  if (out->against && out->size < out->againstSize) {
    const size_t common = std::min<size_t>(size, out->againstSize - out->size);
    CHECK(memcmp(data, out->against + out->size, common) == 0);
  }
  out->size += size;
}

// Whether damage is one of the outcomes the stub's decoder names; the
// refusals of an LZMA stream's fields only where lzma says.
inline bool KnownDamage(uint32_t damage, bool lzma = false) {
  const uint32_t last = lzma ? kLzmaDictionaryTooLarge : kZstdNoMemory;
  return damage < kZstdDamageKinds || (damage >= kZstdCorrupt && damage <= last) ||
         (damage > kZstdBlockDamageBase && damage < kZstdBlockDamageBase + kZstdBlockDamageKinds);
}

}  // namespace harness
