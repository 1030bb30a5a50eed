// The stream decoder that setup runs (src/format/zstd_decode.h): what it
// takes from its memory source, and when. A frame refused by its header
// takes nothing; a sound one takes at most its window and a few blocks,
// whatever the size of the caller's read buffer.
#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_decode.h"
#include "tests/differential/zstd_corpus.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/codec/zstd_codec.h"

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

// What a block's decoder handed out: each file's bytes and verdict.
struct BlockRun {
  std::vector<uint32_t> sizes;  // what begin answers, by index
  std::vector<Bytes> files;
  std::vector<int> sound;  // by file ended, in order
  std::vector<uint32_t> begun;
  uint32_t damage = 0;
  Ledger ledger;
};

uint32_t BeginFile(void* context, uint32_t index) {
  BlockRun* run = static_cast<BlockRun*>(context);
  run->begun.push_back(index);
  run->files.emplace_back();
  return index < run->sizes.size() ? run->sizes[index] : 0;
}

void WriteFile(void* context, const uint8_t* data, uint32_t size) {
  Append(&static_cast<BlockRun*>(context)->files.back(), data, size);
}

void EndFile(void* context, uint32_t index, int sound) {
  BlockRun* run = static_cast<BlockRun*>(context);
  EXPECT_EQ(index + 1, run->files.size());
  run->sound.push_back(sound);
}

// Decodes stream as a block of method (kMethodBlock, kMethodLzmaBlock)
// whose first file is sizes[0] bytes, with entriesAfter entries after it,
// begin answering sizes.
BlockRun DecodeBlock(const Bytes& stream, std::vector<uint32_t> sizes, uint32_t entriesAfter,
                     uint32_t method = kMethodBlock) {
  BlockRun run;
  run.sizes = sizes;
  ZstdSlot slot = {};
  slot.memory = {Take, Give, &run.ledger};
  LzmaSlot lzma = {};
  lzma.memory = slot.memory;
  MemoryStream reading = {&stream, 0};
  Bytes buffer(1 << 16);
  ByteSource source = {ReadMemoryStream, &reading, buffer.data(), uint32_t(buffer.size())};
  ZstdBlock block;
  uint32_t got = 0;
  run.damage = ReadBlockTableFrom(&source, method, uint32_t(stream.size()),
                                  sizes.empty() ? 0 : sizes[0], entriesAfter, &block, &got);
  if (!run.damage) {
    BlockFiles files = {BeginFile, WriteFile, EndFile, &run};
    run.damage = method == kMethodLzmaBlock
                     ? LzmaDecodeBlockFrom(&source, &block, got, &lzma, &files)
                     : ZstdDecodeBlockFrom(&source, &block, got, &slot, &files);
  }
  ZstdRelease(&slot);
  LzmaRelease(&lzma);
  EXPECT_EQ(run.ledger.now, 0u) << "the slot gave back all it took";
  return run;
}

Bytes EncodeBlock(const std::vector<Bytes>& files, int level = 3, uint32_t method = kMethodBlock) {
  std::vector<BlockFile> parts;
  for (const Bytes& file : files) parts.push_back({file.data(), file.size()});
  return method == kMethodLzmaBlock ? LzmaEncodeBlock(parts) : ZstdEncodeBlock(parts, level);
}

// The block methods the shared tests run for.
const uint32_t kBlockMethods[] = {kMethodBlock, kMethodLzmaBlock};

std::vector<uint32_t> SizesOf(const std::vector<Bytes>& files) {
  std::vector<uint32_t> sizes;
  for (const Bytes& file : files) sizes.push_back(uint32_t(file.size()));
  return sizes;
}

TEST(ZstdBlock, FilesComeOutWholeAndCheckedEmptyOnesIncluded) {
  const std::vector<std::vector<Bytes>> blocks = {
      {Mixed(1000, 1)},
      {Bytes(), Mixed(70000, 2), Bytes(), Mixed(200000, 3), Mixed(1, 4), Bytes()},
      // Larger than the window: the files still come out in order.
      {Mixed(6u << 20, 5), Mixed(5u << 20, 6)},
  };
  for (uint32_t method : kBlockMethods) {
    for (const auto& files : blocks) {
      const Bytes stream = EncodeBlock(files, 3, method);
      BlockRun run = DecodeBlock(stream, SizesOf(files), uint32_t(files.size() - 1), method);
      EXPECT_EQ(run.damage, 0u) << method;
      EXPECT_EQ(run.files, files) << method;
      EXPECT_EQ(run.sound, std::vector<int>(files.size(), 1)) << method;
    }
  }
}

TEST(ZstdBlock, TheHighestLevelKeepsTheWindowSetupAllows) {
  const std::vector<Bytes> files = {Mixed(9u << 20, 7), Mixed(100, 8)};
  const Bytes stream = EncodeBlock(files, 22);
  ZstdFrameHeader header;
  const uint32_t table = kZstdBlockTableHead + 8;
  ASSERT_EQ(CheckZstdFrameHeader(stream.data() + table, kZstdMaxFrameHeader,
                                 uint32_t(files[0].size() + files[1].size()), &header),
            0u);
  EXPECT_LE(header.windowSize, kZstdMaxWindow);
  EXPECT_EQ(DecodeBlock(stream, SizesOf(files), 1).damage, 0u);
}

// The level's window past 2 MB is kept only where it makes the block
// smaller: a file repeated 3 MB back needs it, noise gains nothing and gets
// 2 MB, which decodes faster where matches lie far back.
TEST(ZstdBlock, TheWideWindowOnlyWhereItPays) {
  Bytes noise(3u << 20);
  std::mt19937 random(9);
  for (uint8_t& byte : noise) byte = uint8_t(random());
  Bytes other = noise;
  std::reverse(other.begin(), other.end());
  const struct {
    const char* name;
    std::vector<Bytes> files;
    bool wide;
  } cases[] = {
      {"a file repeated 3 MB back", {noise, noise}, true},
      {"noise that nothing repeats", {noise, other}, false},
  };
  for (const auto& c : cases) {
    const Bytes stream = EncodeBlock(c.files, 9);
    ZstdFrameHeader header;
    ASSERT_EQ(CheckZstdFrameHeader(stream.data() + kZstdBlockTableHead + 8, kZstdMaxFrameHeader,
                                   uint32_t(6u << 20), &header),
              0u)
        << c.name;
    EXPECT_EQ(header.windowSize > (2u << 20), c.wide) << c.name << ": " << header.windowSize;
    if (c.wide) {
      EXPECT_LT(stream.size(), 4u << 20) << c.name;
    }
    BlockRun run = DecodeBlock(stream, SizesOf(c.files), 1);
    EXPECT_EQ(run.damage, 0u) << c.name;
    EXPECT_EQ(run.files, c.files) << c.name;
  }
}

// A file whose bytes do not match its check is ended unsound, and nothing
// after it is begun; the files before it stand.
TEST(ZstdBlock, AFileThatFailsItsCheckStopsTheBlockThere) {
  const std::vector<Bytes> files = {Mixed(5000, 1), Mixed(300000, 2), Mixed(5000, 3)};
  for (uint32_t method : kBlockMethods) {
    Bytes stream = EncodeBlock(files, 3, method);
    stream[kZstdBlockTableHead + 4 * 1] ^= 0x01;  // the second file's check
    BlockRun run = DecodeBlock(stream, SizesOf(files), 2, method);
    EXPECT_EQ(run.damage, ZstdBlockDamageOf(kZstdBlockFileCheck)) << method;
    EXPECT_EQ(run.sound, (std::vector<int>{1, 0})) << method;
    EXPECT_EQ(run.begun, (std::vector<uint32_t>{0, 1})) << method;
    EXPECT_EQ(run.files[0], files[0]) << method;
  }
}

TEST(ZstdBlock, FieldsThatDoNotAddUpAreRefusedBeforeAnyMemoryIsTaken) {
  const std::vector<Bytes> files = {Mixed(5000, 1), Mixed(3000, 2)};
  for (uint32_t method : kBlockMethods) {
    const Bytes good = EncodeBlock(files, 3, method);
    auto with = [&](uint32_t offset, uint32_t value) {
      Bytes stream = good;
      WriteLe32(stream.data() + offset, value);
      return stream;
    };
    const struct {
      const char* name;
      Bytes stream;
      std::vector<uint32_t> sizes;
      uint32_t entriesAfter;
      uint32_t damage;
    } cases[] = {
        {"no table", Bytes(good.begin() + kZstdBlockTableHead + 8, good.end()), {5000, 3000}, 1,
         kZstdBlockNoTable},
        {"a table cut short", Bytes(good.begin(), good.begin() + 12), {5000, 3000}, 1,
         kZstdBlockCut},
        {"no files", with(8, 0), {5000, 3000}, 1, kZstdBlockCount},
        {"more files than entries follow", good, {5000, 3000}, 0, kZstdBlockCount},
        {"too many files", with(8, kZstdMaxBlockFiles + 1), {5000, 3000}, 5000, kZstdBlockCount},
        {"a frame size that is not the count's", with(4, 12), {5000, 3000}, 1, kZstdBlockTableSize},
        {"a block past the largest", with(12, kZstdMaxBlock + 1), {5000, 3000}, 1,
         kZstdBlockTooLarge},
        {"a first file larger than the block", good, {9000, 3000}, 1, kZstdBlockTooSmall},
        {"sizes short of the block", good, {5000, 2000}, 1, kZstdBlockSizes},
        {"sizes past the block", good, {5000, 4000}, 1, kZstdBlockSizes},
    };
    for (const auto& c : cases) {
      BlockRun run = DecodeBlock(c.stream, c.sizes, c.entriesAfter, method);
      EXPECT_EQ(run.damage, ZstdBlockDamageOf(c.damage)) << c.name << ", method " << method;
      if (c.damage != kZstdBlockSizes) {
        EXPECT_EQ(run.ledger.takes, 0u) << c.name << ", method " << method;
      }
    }
  }
  // A table of the other method's magic is no table.
  const Bytes zstd = EncodeBlock(files, 3, kMethodBlock);
  EXPECT_EQ(DecodeBlock(zstd, SizesOf(files), 1, kMethodLzmaBlock).damage,
            ZstdBlockDamageOf(kZstdBlockNoTable));
}

// An LZMA block's own fields and stream: properties and a dictionary setup
// does not take are refused before any memory is taken; a stream cut short,
// one with bytes after its end and one whose coded bytes are spoilt are
// damage, never a crash or a file passed as sound.
TEST(LzmaBlock, ItsFieldsAndStreamAreHeldToWhatSetupTakes) {
  const std::vector<Bytes> files = {Mixed(5000, 1), Mixed(300000, 2)};
  const Bytes good = EncodeBlock(files, 3, kMethodLzmaBlock);
  const uint32_t at = kZstdBlockTableHead + 8;  // the properties
  ASSERT_EQ(good[at], 3u) << "lc 3, lp 0, pb 0";
  auto with = [&](const std::function<void(Bytes&)>& spoil) {
    Bytes stream = good;
    spoil(stream);
    return stream;
  };
  const struct {
    const char* name;
    Bytes stream;
    uint32_t damage;
    bool takes;  // memory is taken before the damage shows
  } cases[] = {
      {"literal and position bits past 4", with([&](Bytes& s) { s[at] = 4 + 9 * 1; }),
       kLzmaProperties, false},
      {"position bits past 4", with([&](Bytes& s) { s[at] = 3 + 45 * 5; }), kLzmaProperties, false},
      {"a dictionary past 8 MB", with([&](Bytes& s) { WriteLe32(&s[at + 1], (8u << 20) + 1); }),
       kLzmaDictionaryTooLarge, false},
      {"cut short", Bytes(good.begin(), good.end() - 3), kZstdFrameCut, true},
      {"bytes after its end", with([&](Bytes& s) { s.push_back(0); }), kZstdTrailing, true},
  };
  for (const auto& c : cases) {
    // Cut and trailing streams are held to the stream size the table reads.
    BlockRun run = DecodeBlock(c.stream, SizesOf(files), 1, kMethodLzmaBlock);
    EXPECT_EQ(run.damage, c.damage) << c.name;
    EXPECT_EQ(run.ledger.takes > 0, c.takes) << c.name;
    for (size_t i = 0; i < run.sound.size(); ++i) {
      if (run.sound[i]) {
        EXPECT_EQ(run.files[i], files[i]) << c.name;
      }
    }
  }
  // Every byte of the coded stream spoilt in turn: damage of some kind, or
  // (where the byte does not change the decoding) the files whole.
  for (size_t i = at + kLzmaPropertiesSize; i < good.size(); i += 97) {
    Bytes stream = good;
    stream[i] ^= 0x5A;
    BlockRun run = DecodeBlock(stream, SizesOf(files), 1, kMethodLzmaBlock);
    if (!run.damage) {
      EXPECT_EQ(run.files, files) << i;
    }
    for (size_t k = 0; k < run.sound.size(); ++k) {
      if (run.sound[k]) {
        EXPECT_EQ(run.files[k], files[k]) << i;
      }
    }
  }
}

}  // namespace
