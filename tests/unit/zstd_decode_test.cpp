// The stream decoder that setup runs (src/archive/zstd_decode.h): what it
// takes from its memory source, and when. A frame refused by its header
// takes nothing; a sound one takes at most its window and a few blocks,
// whatever the size of the caller's read buffer.
#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/archive/zstd_decode.h"
#include "tests/differential/zstd_corpus.h"
#include "tools/vlpack/zstd_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A memory source that counts what is held, and the most ever held.
struct Ledger {
  std::map<void*, size_t> held;
  size_t now = 0, peak = 0, takes = 0;
};

void* Take(void* opaque, size_t size) {
  Ledger* ledger = static_cast<Ledger*>(opaque);
  void* block = std::malloc(size);
  ledger->held[block] = size;
  ledger->now += size;
  ledger->peak = std::max(ledger->peak, ledger->now);
  ++ledger->takes;
  return block;
}

void Give(void* opaque, void* block) {
  Ledger* ledger = static_cast<Ledger*>(opaque);
  ledger->now -= ledger->held[block];
  ledger->held.erase(block);
  std::free(block);
}

void Append(void* context, const uint8_t* data, uint32_t size) {
  static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + size);
}

struct Decoded {
  uint32_t damage;
  Bytes out;
  Ledger ledger;
};

// Decodes stream as an entry of unpacked bytes through a buffer of
// capacity bytes.
Decoded Decode(const Bytes& stream, uint32_t unpacked, uint32_t capacity = 1 << 16) {
  Decoded result;
  ZstdSlot slot = {};
  slot.memory = {Take, Give, &result.ledger};
  MemoryStream reading = {&stream, 0};
  Bytes buffer(capacity);
  ByteSource source = {ReadMemoryStream, &reading, buffer.data(), capacity};
  ByteSink sink = {Append, &result.out};
  result.damage = ZstdDecodeFrom(&source, uint32_t(stream.size()), unpacked, &slot, &sink);
  ZstdRelease(&slot);
  EXPECT_EQ(result.ledger.now, 0u) << "the slot gave back all it took";
  return result;
}

Bytes Mixed(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    // Runs of text-like bytes between stretches of noise: work for both
    // the match finder and the entropy coders.
    out[i] = (i / 4096) % 3 ? uint8_t('a' + (i * 7 + i / 13) % 26) : uint8_t(random());
  }
  return out;
}

// A frame made by the library with one parameter set as given.
Bytes LibraryFrame(const Bytes& data, ZSTD_cParameter parameter, int value) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(context, parameter, value);
  Bytes frame(ZSTD_compressBound(data.size()));
  frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), data.data(), data.size()));
  ZSTD_freeCCtx(context);
  return frame;
}

TEST(ZstdDecode, AFrameRefusedByItsHeaderTakesNoMemory) {
  const Bytes data = Mixed(5000, 1);
  const Bytes frame = ZstdEncode(data.data(), data.size(), 3);
  ASSERT_EQ(frame[4], 0x64);  // 2-byte content size, single segment, checksum
  Bytes window = frame, dictionary = frame;
  window[4] &= ~0x20;  // a window descriptor follows: 16 MB
  window.insert(window.begin() + 5, uint8_t(14 << 3));
  dictionary[4] |= 0x01;
  dictionary.insert(dictionary.begin() + 5, 0x07);
  const struct {
    const char* name;
    Bytes stream;
    uint32_t unpacked;
    uint32_t damage;
  } cases[] = {
      {"a window over 8 MB", window, 5000, kZstdWindowTooLarge},
      {"a dictionary", dictionary, 5000, kZstdDictionary},
      {"no content checksum", LibraryFrame(data, ZSTD_c_checksumFlag, 0), 5000, kZstdNoChecksum},
      {"a content size other than the entry's", frame, 5001, kZstdContentSize},
      {"one frame for more than a piece may hold", frame, (8u << 20) + 1, kZstdOneFrameTooLarge},
      {"a header cut short", Bytes(frame.begin(), frame.begin() + 6), 5000, kZstdHeaderCut},
  };
  for (const auto& c : cases) {
    Decoded decoded = Decode(c.stream, c.unpacked);
    EXPECT_EQ(decoded.damage, c.damage) << c.name;
    EXPECT_EQ(decoded.ledger.takes, 0u) << c.name;
    EXPECT_TRUE(decoded.out.empty()) << c.name;
  }
}

TEST(ZstdDecode, PiecesDecodeWholeThroughAnyBuffer) {
  // Two pieces and a short third, an empty file, a tiny one.
  const Bytes large = Mixed(2 * kZstdPiece + 12345, 2), tiny = Mixed(1, 3);
  const struct {
    const char* name;
    const Bytes* data;
    uint32_t capacity;
  } cases[] = {
      {"pieces", &large, 1 << 16},
      {"pieces, the smallest buffer", &large, 1 << 15},
      {"one byte", &tiny, 1 << 15},
  };
  for (const auto& c : cases) {
    const Bytes stream = ZstdEncode(c.data->data(), c.data->size(), 3);
    Decoded decoded = Decode(stream, uint32_t(c.data->size()), c.capacity);
    EXPECT_EQ(decoded.damage, 0u) << c.name;
    EXPECT_TRUE(decoded.out == *c.data) << c.name;
  }
  const Bytes none;
  Decoded empty = Decode(ZstdEncode(none.data(), 0, 19), 0);
  EXPECT_EQ(empty.damage, 0u);
  EXPECT_TRUE(empty.out.empty());
}

// Each decoding thread holds one such slot: the largest window setup
// allows, and what the library needs besides, must stay well within an
// eighth of the 64 MB that setup's threads may take together.
TEST(ZstdDecode, TheLargestWindowTakesItselfAndLittleMore) {
  const Bytes data = Mixed(kZstdMaxWindow, 4);
  const Bytes frame = LibraryFrame(data, ZSTD_c_windowLog, 23);
  Decoded decoded = Decode(frame, kZstdMaxWindow);
  ASSERT_EQ(decoded.damage, 0u);
  EXPECT_TRUE(decoded.out == data);
  EXPECT_GE(decoded.ledger.peak, kZstdMaxWindow);
  EXPECT_LE(decoded.ledger.peak, kZstdMaxWindow + (1u << 20)) << decoded.ledger.peak;
}

TEST(ZstdDecode, DamageAfterTheHeaderIsFoundAndNamed) {
  const Bytes data = Mixed(300000, 5);
  const Bytes frame = ZstdEncode(data.data(), data.size(), 19);
  Bytes checksum = frame, cut = frame, trailing = frame, body = frame;
  checksum.back() ^= 0x01;
  cut.pop_back();
  trailing.push_back(0);
  body[frame.size() / 2] ^= 0x55;
  const struct {
    const char* name;
    Bytes stream;
    uint32_t damage;  // 0: any damage but none
  } cases[] = {
      {"a checksum that does not match", checksum, kZstdChecksumWrong},
      {"a frame cut short", cut, kZstdFrameCut},
      {"a byte after the frame", trailing, kZstdTrailing},
      {"a byte of its blocks", body, 0},
  };
  for (const auto& c : cases) {
    Decoded decoded = Decode(c.stream, uint32_t(data.size()));
    if (c.damage) {
      EXPECT_EQ(decoded.damage, c.damage) << c.name;
    } else {
      EXPECT_NE(decoded.damage, 0u) << c.name;
    }
  }
}

}  // namespace
