// The one walk over a setup's archive (src/format/archive_walk.h) that
// setup's payload check and vlpack's commands share: what it finds, entry
// by entry, in archives made whole and made damaged on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/format/archive_walk.h"
#include "src/format/method.h"
#include "src/format/seal.h"

namespace {

// Archives are assembled in memory, walked through a read callback, and the outcome of each entry
// is compared with a hand-written list. Made describes an entry, Append serialises it onto the end
// of a Bytes, and BlockStream supplies the stream of an entry that opens a block. Walk then runs
// StartWalk and WalkNext over the bytes and gathers one Found per entry, so a list's length also
// checks where the walk stopped. Damage is introduced either through the fields of a Made or by
// altering the finished bytes.
struct Bytes {
  std::vector<uint8_t> data;
};

// Hands out what is left when a read runs over the end, and 0 bytes from the end on. The offset
// test must come first: with an offset beyond the data, the subtraction below would wrap to a huge
// count.
uint32_t ReadBytes(void* context, uint64_t offset, uint8_t* buffer, uint32_t size) {
  const std::vector<uint8_t>& data = static_cast<Bytes*>(context)->data;
  if (offset >= data.size()) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, data.size() - offset));
  std::memcpy(buffer, data.data() + offset, n);
  return n;
}

// One entry as the case writes it: its method picks the magic.
struct Made {
  int method;
  std::string name;
  uint32_t unpacked;
  std::vector<uint8_t> stream;
  // 0x20 is the archive bit. The UTF-8 cases pass 0xA0, which adds the top bit, 0x80, as the flag.
  uint8_t attributes = 0x20;
};

// The entry size covers fixed fields, name and stream, so the next entry starts right after it:
// "a.txt" with four stream bytes gives kEntryFixedSize + 9. The name's length is kept in one byte,
// so a name must stay within 255 bytes.
void Append(std::vector<uint8_t>* out, const Made& made) {
  EntryView view = {};
  view.nameLength = static_cast<uint8_t>(made.name.size());
  view.name = reinterpret_cast<const uint8_t*>(made.name.data());
  view.entrySize = kEntryFixedSize + view.nameLength + static_cast<uint32_t>(made.stream.size());
  view.attributes = made.attributes;
  view.unpackedSize = made.unpacked;
  std::vector<uint8_t> head(kEntryFixedSize + view.nameLength);
  WriteEntryHead(head.data(), EntryMagicOf(made.method), &view);
  out->insert(out->end(), head.begin(), head.end());
  out->insert(out->end(), made.stream.begin(), made.stream.end());
}

// A block's stream: its table for count files of unpacked bytes in all
// (frameSize as the table's frame size field, when given), and frame
// bytes enough for the table to be read as sound.
std::vector<uint8_t> BlockStream(uint32_t count, uint32_t unpacked, uint32_t frameSize = 0) {
  std::vector<uint8_t> stream(kZstdBlockTableHead + 4 * count + 16, 0);
  WriteLe32(stream.data(), kZstdBlockTableMagic);
  // 0 stands for the matching size, 8 + 4 * count, which is 20 for three files; a field of 0
  // therefore can't be requested.
  WriteLe32(stream.data() + 4, frameSize ? frameSize : 8 + 4 * count);
  WriteLe32(stream.data() + 8, count);
  WriteLe32(stream.data() + 12, unpacked);
  return stream;
}

struct Found {
  uint32_t damage;
  uint32_t blockDamage;
  uint32_t block;
  bool operator==(const Found& o) const {
    return damage == o.damage && blockDamage == o.blockDamage && block == o.block;
  }
};

// Lets a failed comparison print the three numbers, in the order the expected lists use.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.damage << ", " << f.blockDamage << ", " << f.block << "}";
}

// The default for entries is the largest count, so that the archive's own end or its damage stops
// the walk.
std::vector<Found> Walk(Bytes* bytes, uint32_t sealMethods, uint32_t entries = 0xFFFFFFFFu) {
  const ArchiveRead source = {ReadBytes, bytes, bytes->data.size()};
  ArchiveWalk walk;
  WalkedEntry entry;
  std::vector<Found> found;
  StartWalk(&walk, &source, 0, sealMethods, entries);
  while (WalkNext(&walk, &entry)) found.push_back({entry.damage, entry.blockDamage, entry.block});
  return found;
}

const uint32_t kBlocks = kSealMethodZstd | kSealMethodBlocks;
// Filler is enough here: the walk reports such entries as sound without their bytes being a real
// compressed stream.
const std::vector<uint8_t> kStream(4, 0x55);

struct Case {
  const char* name;
  std::vector<Made> entries;
  uint32_t sealMethods;
  // The entry count given to the walk.
  uint32_t limit;
  std::vector<Found> expected;
};

TEST(ArchiveWalk, TellsEachEntrysDamageAndBlock) {
  const Made lzhuf{kMethodLzhuf, "a.txt", 4, kStream};
  // Adds 3 unpacked bytes to its block and has no stream. A block led by a 4-byte file with two of
  // these totals 4 + 3 + 3 = 10, the sum the sound table states.
  const Made further{kMethodInBlock, "b.txt", 3, {}};
  // Block damage is told at the entry that opens the block, and the further files after it are
  // then reported as kZstdBlockFollower. Files of a sound block carry its number, 1 for the first;
  // the rest show 0. In the UTF-8 cases, 0xC3 opens a two-byte sequence that "(" cannot continue.
  const std::vector<Case> cases = {
      {"sound entries", {lzhuf, lzhuf}, 0, 0xFFFFFFFFu, {{0, 0, 0}, {0, 0, 0}}},
      {"the count ends the walk", {lzhuf, lzhuf, lzhuf}, 0, 2, {{0, 0, 0}, {0, 0, 0}}},
      {"a magic of no method the seal names is stepped over",
       {{kMethodZstd, "z", 4, kStream}, lzhuf}, kSealMethodBlocks, 0xFFFFFFFFu,
       {{kEntryNoMethod, 0, 0}, {0, 0, 0}}},
      {"a name flagged UTF-8 that is not", {{kMethodLzhuf, "\xC3(", 4, kStream, 0xA0}, lzhuf},
       kSealUnicode, 0xFFFFFFFFu, {{kEntryNameNotUtf8, 0, 0}, {0, 0, 0}}},
      {"the flag means nothing without the seal's Unicode bit",
       {{kMethodLzhuf, "\xC3(", 4, kStream, 0xA0}}, 0, 0xFFFFFFFFu, {{0, 0, 0}}},
      {"an unpacked size its stream cannot hold", {{kMethodLzhuf, "big", 1u << 20, kStream}}, 0,
       0xFFFFFFFFu, {{kEntryStreamSize, 0, 0}}},
      {"a sound block and an entry after it",
       {{kMethodBlock, "a", 4, BlockStream(3, 10)}, further, further, lzhuf}, kBlocks,
       0xFFFFFFFFu, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
      {"a block missing a further file",
       {{kMethodBlock, "a", 4, BlockStream(3, 7)}, further}, kBlocks, 0xFFFFFFFFu,
       {{0, kZstdBlockCount, 0}, {0, kZstdBlockFollower, 0}}},
      {"a block's further files past the count", {{kMethodBlock, "a", 4, BlockStream(3, 10)},
       further, further}, kBlocks, 2, {{0, kZstdBlockCount, 0}, {0, kZstdBlockFollower, 0}}},
      {"too few files and a table of the wrong size: the count is told first",
       {{kMethodBlock, "a", 4, BlockStream(3, 7, 99)}, further}, kBlocks, 0xFFFFFFFFu,
       {{0, kZstdBlockCount, 0}, {0, kZstdBlockFollower, 0}}},
      {"a table of the wrong size", {{kMethodBlock, "a", 4, BlockStream(2, 7, 99)}, further},
       kBlocks, 0xFFFFFFFFu, {{0, kZstdBlockTableSize, 0}, {0, kZstdBlockFollower, 0}}},
      {"sizes that do not add up to the block's",
       {{kMethodBlock, "a", 4, BlockStream(3, 11)}, further, further}, kBlocks, 0xFFFFFFFFu,
       {{0, kZstdBlockSizes, 0}, {0, kZstdBlockFollower, 0}, {0, kZstdBlockFollower, 0}}},
      {"another entry where a further file must stand",
       {{kMethodBlock, "a", 4, BlockStream(2, 7)}, lzhuf}, kBlocks, 0xFFFFFFFFu,
       {{0, kZstdBlockFollower, 0}, {0, 0, 0}}},
      {"a further file with a stream of its own",
       {{kMethodBlock, "a", 4, BlockStream(2, 7)}, {kMethodInBlock, "b", 3, kStream}}, kBlocks,
       0xFFFFFFFFu, {{0, kZstdBlockFollower, 0}, {kEntryStreamSize, kZstdBlockFollower, 0}}},
      {"a further file outside any block", {lzhuf, further}, kBlocks, 0xFFFFFFFFu,
       {{0, 0, 0}, {0, kZstdBlockFollower, 0}}},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    for (const Made& made : c.entries) Append(&bytes.data, made);
    EXPECT_EQ(Walk(&bytes, c.sealMethods, c.limit), c.expected) << c.name;
  }
}

// The layout's own damage ends the walk at the entry that has it.
TEST(ArchiveWalk, EndsAtAnEntryWhoseSizeIsDamaged) {
  // Either entrySize or cutTo applies: when cutTo is nonzero, entrySize is ignored.
  struct SizeCase {
    const char* name;
    uint32_t entrySize;  // written over the second entry's
    size_t cutTo;        // the archive's bytes kept (0: all)
    uint32_t damage;
  };
  // The names are five bytes long, so an entry size of just kEntryFixedSize leaves no room for
  // one.
  const SizeCase cases[] = {
      {"entry size 0", 0, 0, kEntrySizeZero},
      {"an entry past the end", 1000, 0, kEntryPastEnd},
      {"an entry smaller than its fixed fields and name", kEntryFixedSize, 0, kEntryTooSmall},
      {"an entry under the fixed fields", 9, 0, kEntryTooSmall},
      {"fewer than eight bytes after the last entry", 0, 7, kEntryCut},
  };
  for (const SizeCase& c : cases) {
    Bytes bytes;
    Append(&bytes.data, {kMethodLzhuf, "a.txt", 4, kStream});
    const size_t second = bytes.data.size();
    Append(&bytes.data, {kMethodLzhuf, "b.txt", 4, kStream});
    // A sound third entry shows that the walk stops at the damage, as it must not appear in the
    // results.
    Append(&bytes.data, {kMethodLzhuf, "c.txt", 4, kStream});
    if (c.cutTo) {
      // Keeps the first entry whole and seven bytes of the second; the third goes entirely.
      bytes.data.resize(second + c.cutTo);
    } else {
      // Patched afterwards because Append always writes the true size.
      WriteLe32(bytes.data.data() + second + kEntrySizeOffset, c.entrySize);
    }
    // The damaged entry is itself reported, as the last one.
    const std::vector<Found> expected = {{0, 0, 0}, {c.damage, 0, 0}};
    EXPECT_EQ(Walk(&bytes, 0), expected) << c.name;
  }
}

}  // namespace
