// Zstandard entries below the tool: the frame-header check that setup runs
// before the library sees a frame, the piece layout of a stream, and how an
// entry's method is told from its magic and the seal. Hand-made headers are
// checked against the library's own reading of them.
#include <gtest/gtest.h>
// The library's reading of a frame header, for comparison: linked
// statically, its experimental part is there.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/method.h"
#include "src/format/seal.h"
#include "src/format/zstd_block.h"
#include "src/format/zstd_frame.h"
#include "tools/vlpack/codec/zstd_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: PutLe(&out, 1000, 2) appends E8 03. A width of 0 appends nothing, which is how
// Header leaves a field out, and bits of the value above the width are dropped.
void PutLe(Bytes* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// A frame header: magic, descriptor, then the window descriptor when the
// descriptor has no single-segment bit, a dictionary ID and a content
// size field as wide as the descriptor says, with the values given.
Bytes Header(uint8_t descriptor, uint8_t window, uint32_t dictionary, uint64_t content) {
  Bytes out;
  PutLe(&out, kZstdFrameMagic, 4);
  out.push_back(descriptor);
  const bool single = descriptor & 0x20;
  if (!single) out.push_back(window);
  // The low two descriptor bits are a code, not a length: code 3 means four bytes.
  static const int kDictionaryBytes[4] = {0, 1, 2, 4};
  PutLe(&out, dictionary, kDictionaryBytes[descriptor & 3]);
  const int flag = descriptor >> 6;
  // Size code 0 means two things. With the single-segment bit there is a one-byte size, without it
  // there is no size field at all, which is how the "no content size" case is made.
  const int contentBytes = flag == 0 ? (single ? 1 : 0) : flag == 1 ? 2 : flag == 2 ? 4 : 8;
  // The format stores a two-byte size less 256, so 1000 is written as 744 and 300 as 44. The field
  // covers 256 to 65791; a smaller content given with kSize2 would wrap to a wrong size.
  PutLe(&out, flag == 1 ? content - 256 : content, contentBytes);
  return out;
}

// Descriptor bits.
const uint8_t kSize2 = 0x40, kSize4 = 0x80, kSize8 = 0xC0, kSingle = 0x20, kUnused = 0x10,
              kReserved = 0x08, kChecksum = 0x04;
// Window descriptors: exponent e gives 1 << (10 + e), each mantissa step an
// eighth more.
uint8_t Window(int exponent, int mantissa) { return uint8_t(exponent << 3 | mantissa); }

// Each row goes through CheckZstdFrameHeader, and the rows expected sound are also compared with
// the library. The window limit is met from both sides: Window(12, 7) is 4 MB plus seven steps of
// 512 KB, 7.5 MB, Window(13, 0) is 8 MB and passes, and Window(13, 1) adds a 1 MB step and is
// refused.
TEST(ZstdFrameHeader, RefusesWhatSetupWillNotDecodeAndAgreesWithTheLibrary) {
  const uint32_t k8M = 8u << 20;
  struct Case {
    const char* name;
    Bytes header;
    // The unpacked size the entry claims. It is a separate input because a well-formed header must
    // still be refused when it states another size, as with 999 against 1000.
    uint32_t expected;
    uint32_t verdict;
    // Rows with any other verdict hold 0 here, and it is not compared. In single-segment rows it
    // equals the content size, as such a header has no window descriptor.
    uint32_t window;  // for a sound header
  } cases[] = {
      {"single segment, 2-byte size", Header(kSize2 | kSingle | kChecksum, 0, 0, 1000), 1000,
       kZstdSound, 1000},
      {"single segment, 1-byte size", Header(kSingle | kChecksum, 0, 0, 200), 200, kZstdSound, 200},
      {"single segment, empty", Header(kSingle | kChecksum, 0, 0, 0), 0, kZstdSound, 0},
      {"window of 1 MB, 4-byte size", Header(kSize4 | kChecksum, Window(10, 0), 0, 1000), 1000,
       kZstdSound, 1u << 20},
      {"window of 7.5 MB", Header(kSize4 | kChecksum, Window(12, 7), 0, 1000), 1000, kZstdSound,
       (4u << 20) + 7 * (512u << 10)},
      {"window of exactly 8 MB", Header(kSize4 | kChecksum, Window(13, 0), 0, 1000), 1000,
       kZstdSound, k8M},
      {"8-byte size within 32 bits", Header(kSize8 | kChecksum, Window(13, 0), 0, 5000000), 5000000,
       kZstdSound, k8M},
      {"unused bit, which decoders ignore", Header(kSize2 | kSingle | kChecksum | kUnused, 0, 0, 300),
       300, kZstdSound, 300},
      {"window an eighth over 8 MB", Header(kSize4 | kChecksum, Window(13, 1), 0, 1000), 1000,
       kZstdWindowTooLarge, 0},
      {"window of 16 MB", Header(kSize4 | kChecksum, Window(14, 0), 0, 1000), 1000,
       kZstdWindowTooLarge, 0},
      {"window of 2 TB", Header(kSize4 | kChecksum, Window(31, 7), 0, 1000), 1000,
       kZstdWindowTooLarge, 0},
      {"single segment of 9 MB: its window is its size", Header(kSize4 | kSingle | kChecksum, 0, 0, 9u << 20),
       9u << 20, kZstdWindowTooLarge, 0},
      {"content size other than the entry's", Header(kSize2 | kSingle | kChecksum, 0, 0, 999), 1000,
       kZstdContentSize, 0},
      {"content size past 32 bits", Header(kSize8 | kChecksum, Window(10, 0), 0, (1ull << 32) + 1000),
       1000, kZstdContentSize, 0},
      {"no content size", Header(kChecksum, Window(10, 0), 0, 0), 1000, kZstdNoContentSize, 0},
      {"no checksum", Header(kSize2 | kSingle, 0, 0, 1000), 1000, kZstdNoChecksum, 0},
      {"dictionary ID of 1 byte", Header(kSize2 | kSingle | kChecksum | 1, 0, 7, 1000), 1000,
       kZstdDictionary, 0},
      {"dictionary ID of 4 bytes", Header(kSize2 | kSingle | kChecksum | 3, 0, 0x12345678, 1000), 1000,
       kZstdDictionary, 0},
      {"dictionary ID field holding 0", Header(kSize2 | kSingle | kChecksum | 2, 0, 0, 1000), 1000,
       kZstdDictionary, 0},
      {"reserved bit", Header(kSize2 | kSingle | kChecksum | kReserved, 0, 0, 1000), 1000,
       kZstdReservedBit, 0},
      {"skippable frame", Bytes{0x5A, 0x2A, 0x4D, 0x18, 0, 0, 0, 0}, 0, kZstdNotAFrame, 0},
      {"magic cut short", Bytes{0x28, 0xB5, 0x2F}, 0, kZstdHeaderCut, 0},
      {"descriptor missing", Bytes{0x28, 0xB5, 0x2F, 0xFD}, 0, kZstdHeaderCut, 0},
  };
  for (const Case& c : cases) {
    ZstdFrameHeader header = {};
    EXPECT_EQ(CheckZstdFrameHeader(c.header.data(), uint32_t(c.header.size()), c.expected, &header),
              c.verdict)
        << c.name;
    // Agreement with the library is asked only of sound headers. The check is stricter than the
    // library, which reads a header without a checksum, for one, without complaint.
    if (c.verdict != kZstdSound) continue;
    // Header writes nothing after the last field, so the parsed size must be the whole buffer.
    EXPECT_EQ(header.headerSize, c.header.size()) << c.name;
    EXPECT_EQ(header.windowSize, c.window) << c.name;
    EXPECT_EQ(header.contentSize, c.expected) << c.name;
    // One byte less is a header cut short, never a misreading.
    EXPECT_EQ(CheckZstdFrameHeader(c.header.data(), uint32_t(c.header.size() - 1), c.expected, &header),
              kZstdHeaderCut)
        << c.name;
    // The library reads the same header the same way.
    ZSTD_frameHeader library;
    // Zero means the header was read. A positive result is the number of bytes wanted or an error
    // code, and the fields compared below would then mean nothing, hence the ASSERT.
    ASSERT_EQ(ZSTD_getFrameHeader(&library, c.header.data(), c.header.size()), 0u) << c.name;
    EXPECT_EQ(library.frameContentSize, c.expected) << c.name;
    EXPECT_EQ(library.windowSize, c.window) << c.name;
    // The library reports 0 both for no dictionary field and for a field holding 0.
    // CheckZstdFrameHeader tells them apart and refuses the second, as a case above shows.
    EXPECT_EQ(library.dictID, 0u) << c.name;
    EXPECT_EQ(library.checksumFlag, 1u) << c.name;
    EXPECT_EQ(library.headerSize, c.header.size()) << c.name;
  }
}

// From byte 65 on, about three bytes in four repeat one of the 64 bytes before them and the rest
// are fresh values below 50, so the data shrinks but is not trivial. The same size and seed give
// the same bytes on every run.
Bytes Compressible(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // The test i > 64 keeps the look-back inside the buffer: at i = 65 the index runs from 64 down
    // to 1. It also comes first, so the early bytes draw only one random number each.
    bytes[i] = (i > 64 && random() % 4 != 0) ? bytes[i - 1 - random() % 64] : uint8_t(random() % 50);
  }
  return bytes;
}

TEST(ZstdFrameHeader, FramesTheToolWritesPassAtEveryLevelAndSize) {
  // The sizes reach different size fields and the empty file: 300 fits the two-byte field, while
  // 70000 is past its 65791 and needs four bytes.
  for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(70000)}) {
    const Bytes data = Compressible(size, unsigned(size));
    for (int level : {1, 3, 19, 22}) {
      const Bytes frame = ZstdEncode(data.data(), data.size(), level);
      ZstdFrameHeader header;
      ASSERT_EQ(CheckZstdFrameHeader(frame.data(), uint32_t(frame.size()), uint32_t(size), &header),
                kZstdSound)
          << size << " bytes at level " << level;
      EXPECT_LE(header.windowSize, kZstdMaxWindow);
      ZstdLayout layout;
      ASSERT_EQ(ReadZstdLayout(frame.data(), uint32_t(frame.size()), uint32_t(frame.size()),
                               uint32_t(size), &layout),
                kZstdSound);
      EXPECT_EQ(layout.count, 1u);
      // A stream of one frame has no piece table, so there is nothing to pass for it and the null
      // pointer must not be read.
      EXPECT_EQ(CheckZstdPieceSizes(nullptr, &layout, uint32_t(frame.size())), kZstdSound);
    }
  }
}

// A piece table head: magic, frame size, piece size, count.
Bytes TableHead(uint32_t frameSize, uint32_t pieceSize, uint32_t count,
                uint32_t magic = kZstdPieceTableMagic) {
  Bytes out;
  PutLe(&out, magic, 4);
  // This field counts what follows the first eight bytes: the piece size, the count and four bytes
  // for each piece. Three pieces give 8 + 12 = 20, and the whole table is 28 bytes, the tableSize
  // expected of a sound layout.
  PutLe(&out, frameSize, 4);
  PutLe(&out, pieceSize, 4);
  PutLe(&out, count, 4);
  return out;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(ZstdLayout, TableHeadsAndSingleFramesAreReadOrRefused) {
  // Being 32 bits wide, 4096 * M wraps to 0, so 4096 * M - 1 is 0xFFFFFFFF, the largest unpacked
  // size there can be. It takes exactly 4096 pieces of 1 MB, and a count rounded up by adding the
  // piece size first would overflow.
  const uint32_t M = 1u << 20;
  // Only a header, and it states 5 MB even in the 8 MB row, which is still sound: the layout is
  // taken from the unpacked size passed in. Comparing that with the frame's own content size is
  // left to CheckZstdFrameHeader.
  const Bytes frame = Header(kSize4 | kSingle | kChecksum, 0, 0, 5 * M);
  struct Case {
    const char* name;
    Bytes head;
    // The stream size is given apart from the bytes in head, since the layout is read from the
    // start of a stream. In the row with 27, the head is complete but the 28-byte table it
    // announces does not fit.
    uint32_t streamSize, unpacked;
    uint32_t verdict;
    // In order: piece size, count, table size. One frame counts as a single piece of the whole
    // unpacked size with a table of 0 bytes.
    ZstdLayout layout;  // for a sound one
  } cases[] = {
      {"one frame", frame, 1000, 5 * M, kZstdSound, {5 * M, 1, 0}},
      {"one frame of 8 MB", frame, 1000, 8 * M, kZstdSound, {8 * M, 1, 0}},
      {"one frame past 8 MB", frame, 1000, 8 * M + 1, kZstdOneFrameTooLarge, {}},
      {"three pieces of 4 MB", TableHead(8 + 12, 4 * M, 3), 1000, 10 * M, kZstdSound, {4 * M, 3, 28}},
      {"two pieces, the last of one byte", TableHead(8 + 8, 4 * M, 2), 1000, 4 * M + 1, kZstdSound,
       {4 * M, 2, 24}},
      {"pieces of 1 MB", TableHead(8 + 4 * 4096, M, 4096), 20000, 4096 * M - 1, kZstdSound,
       {M, 4096, 8 + 8 + 4 * 4096}},
      {"pieces under 1 MB", TableHead(8 + 4 * 11, M - 1, 11), 1000, 10 * M, kZstdPieceSize, {}},
      {"pieces over 8 MB", TableHead(8 + 8, 8 * M + 1, 2), 1000, 10 * M, kZstdPieceSize, {}},
      {"a count short of the size", TableHead(8 + 8, 4 * M, 2), 1000, 10 * M, kZstdPieceCount, {}},
      {"a count past the size", TableHead(8 + 16, 4 * M, 4), 1000, 10 * M, kZstdPieceCount, {}},
      {"a table for one piece", TableHead(8 + 4, 4 * M, 1), 1000, 4 * M, kZstdPieceCount, {}},
      {"a huge count", TableHead(8, 4 * M, 0x40000000), 1000, 10 * M, kZstdPieceCount, {}},
      {"a frame size unlike the count's", TableHead(8 + 16, 4 * M, 3), 1000, 10 * M, kZstdPieceCount, {}},
      {"a table past the stream", TableHead(8 + 12, 4 * M, 3), 27, 10 * M, kZstdTableCut, {}},
      {"a table head cut short", Cut(TableHead(8 + 12, 4 * M, 3), 15), 15, 10 * M, kZstdTableCut, {}},
      {"another skippable frame", TableHead(8 + 12, 4 * M, 3, 0x184D2A50), 1000, 10 * M, kZstdNoLayout, {}},
      {"no magic at all", Bytes{'V', 'L', '1', 0}, 1000, 10, kZstdNoLayout, {}},
      {"a stream of three bytes", Bytes{0x28, 0xB5, 0x2F}, 3, 10, kZstdHeaderCut, {}},
  };
  for (const Case& c : cases) {
    ZstdLayout layout = {};
    // The huge count is the row to keep in mind when changing the arithmetic: 0x40000000 entries
    // of four bytes wrap to 0 in 32 bits, so its frame size of 8 would look right. The count has
    // to be held against the unpacked size.
    EXPECT_EQ(ReadZstdLayout(c.head.data(), uint32_t(c.head.size()), c.streamSize, c.unpacked, &layout),
              c.verdict)
        << c.name;
    if (c.verdict != kZstdSound) continue;
    EXPECT_EQ(layout.pieceSize, c.layout.pieceSize) << c.name;
    EXPECT_EQ(layout.count, c.layout.count) << c.name;
    EXPECT_EQ(layout.tableSize, c.layout.tableSize) << c.name;
  }
}

TEST(ZstdLayout, PieceSizesMustFillTheStreamAndPiecesTileTheFile) {
  const uint32_t M = 1u << 20;
  // With pieces of 4 MB this makes three: 4, 4 and 2 MB.
  const uint32_t unpacked = 10 * M;
  struct Case {
    const char* name;
    std::vector<uint32_t> sizes;
    // For the 12-byte frame this is 312, the true sum, so that row is refused for the small size
    // alone.
    uint32_t framesBytes;  // the stream after the table
    uint32_t verdict;
  } cases[] = {
      {"sizes that fill the stream", {100, 200, 13}, 313, kZstdSound},
      {"sizes short of the stream", {100, 200, 13}, 314, kZstdPieceSizes},
      {"sizes past the stream", {100, 200, 14}, 313, kZstdPieceSizes},
      {"a frame smaller than any frame", {100, 200, 12}, 312, kZstdPieceSizes},
      {"a size that wraps the sum", {0xFFFFFFF0u, 200, 29}, 313, kZstdPieceSizes},
  };
  for (const Case& c : cases) {
    Bytes table = TableHead(8 + 12, 4 * M, 3);
    for (uint32_t size : c.sizes) PutLe(&table, size, 4);
    // The frames themselves are never built, since the sizes are judged from the table and this
    // total: 28 + 313 = 341 for the sound row.
    const uint32_t streamSize = uint32_t(table.size()) + c.framesBytes;
    ZstdLayout layout;
    // Sound for every row, even those with bad sizes: this step is given the head only. The sizes
    // are judged by CheckZstdPieceSizes, which needs the layout filled here.
    ASSERT_EQ(ReadZstdLayout(table.data(), kZstdPieceTableHead, streamSize, unpacked, &layout), kZstdSound)
        << c.name;
    EXPECT_EQ(CheckZstdPieceSizes(table.data(), &layout, streamSize), c.verdict) << c.name;
    if (c.verdict != kZstdSound) continue;
    uint32_t total = 0;
    for (uint32_t i = 0; i < layout.count; ++i) {
      EXPECT_EQ(ZstdPieceFrameSize(table.data(), &layout, streamSize, i), c.sizes[i]) << c.name;
      total += ZstdPieceUnpacked(&layout, unpacked, i);
    }
    // The last piece is what the full ones leave: 10 MB less two of 4 MB.
    EXPECT_EQ(ZstdPieceUnpacked(&layout, unpacked, 2), 2 * M) << c.name;
    EXPECT_EQ(total, unpacked) << c.name;
  }
  // A stream of one frame is that frame, at least a minimal frame long.
  ZstdLayout one = {100, 1, 0};
  EXPECT_EQ(ZstdPieceFrameSize(nullptr, &one, 57, 0), 57u);
  EXPECT_EQ(ZstdPieceUnpacked(&one, 100, 0), 100u);
  // 13 is the least a frame with a checksum can take: magic 4, descriptor 1, one-byte size 1,
  // block header 3, checksum 4. One byte less is reported as a cut header here, not as bad piece
  // sizes, as there is no table to blame.
  EXPECT_EQ(CheckZstdPieceSizes(nullptr, &one, 13), kZstdSound);
  EXPECT_EQ(CheckZstdPieceSizes(nullptr, &one, 12), kZstdHeaderCut);
}

// The stream as the tool writes it for a file of several pieces: the table
// first, its sizes those of the frames that follow, each frame for its
// piece; the whole a run of frames the library itself decodes.
TEST(ZstdLayout, StreamsOfSeveralPiecesAreWhatTheTableSays) {
  // Two full pieces and a last one of 12345 bytes, so both the full and the short case are decoded
  // below.
  const Bytes data = Compressible(2 * kZstdPiece + 12345, 3);
  const Bytes stream = ZstdEncode(data.data(), data.size(), 1);
  ZstdLayout layout;
  ASSERT_EQ(ReadZstdLayout(stream.data(), kZstdPieceTableHead, uint32_t(stream.size()),
                           uint32_t(data.size()), &layout),
            kZstdSound);
  EXPECT_EQ(layout.count, 3u);
  EXPECT_EQ(layout.pieceSize, kZstdPiece);
  ASSERT_EQ(CheckZstdPieceSizes(stream.data(), &layout, uint32_t(stream.size())), kZstdSound);
  // The first frame starts right after the table, and each later one where the previous ends, so a
  // wrong size in the table throws off every piece after it.
  size_t at = layout.tableSize;
  for (uint32_t i = 0; i < layout.count; ++i) {
    const uint32_t frameSize = ZstdPieceFrameSize(stream.data(), &layout, uint32_t(stream.size()), i);
    const uint32_t unpacked = ZstdPieceUnpacked(&layout, uint32_t(data.size()), i);
    ZstdFrameHeader header;
    // The check gets a fixed number of bytes, not the exact header length, so it must accept frame
    // data after the header. The expected content size is that of this piece, not of the file.
    ASSERT_EQ(CheckZstdFrameHeader(stream.data() + at, kZstdMaxFrameHeader, unpacked, &header), kZstdSound);
    // The library walks the frame's blocks to find its end, a measure that does not depend on the
    // table.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(stream.data() + at, frameSize), frameSize) << i;
    Bytes piece(unpacked);
    // An error code from the library is a huge size_t, so comparing with the unpacked size catches
    // failures as well as short output.
    ASSERT_EQ(ZSTD_decompress(piece.data(), piece.size(), stream.data() + at, frameSize), unpacked);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + long(i) * kZstdPiece)) << i;
    at += frameSize;
  }
  EXPECT_EQ(at, stream.size());
  Bytes whole(data.size());
  // ZSTD_decompress takes frames one after another and passes over skippable ones. The table is
  // written as a skippable frame, so the whole stream decodes without the library knowing of
  // pieces.
  EXPECT_EQ(ZSTD_decompress(whole.data(), whole.size(), stream.data(), stream.size()), data.size());
  EXPECT_EQ(whole, data);
}

// The seal decides first: with no methods the magic is ignored. Otherwise VL1 still means LZHUF,
// and any other magic counts only if the seal names a method that goes with it, else the entry is
// damaged.
TEST(EntryMethod, MagicCountsOnlyWhereTheSealNamesMethods) {
  const uint8_t vl1[4] = {'V', 'L', '1', 0}, vlz[4] = {'V', 'L', 'Z', 0}, other[4] = {'V', 'L', '2', 0},
                zeros[4] = {0, 0, 0, 0};
  struct Case {
    const char* name;
    const uint8_t* magic;
    uint32_t sealMethods;
    int method;
  } cases[] = {
      // The earlier layout: LZHUF whatever the four bytes hold, as ever.
      {"VL1, no methods", vl1, 0, kMethodLzhuf},
      {"VLZ, no methods", vlz, 0, kMethodLzhuf},
      {"damaged magic, no methods", other, 0, kMethodLzhuf},
      {"zeros, no methods", zeros, 0, kMethodLzhuf},
      {"VL1 beside zstd", vl1, kSealMethodZstd, kMethodLzhuf},
      {"VLZ beside zstd", vlz, kSealMethodZstd, kMethodZstd},
      {"damaged magic beside zstd", other, kSealMethodZstd, kMethodDamaged},
      {"zeros beside zstd", zeros, kSealMethodZstd, kMethodDamaged},
      {"VLZ where the seal names only a later method", vlz, 0x08, kMethodDamaged},
      {"VL1 where the seal names only a later method", vl1, 0x08, kMethodLzhuf},
      {"VLL beside LZMA blocks", kEntryMagicLzmaBlock, kSealMethodLzmaBlocks, kMethodLzmaBlock},
      {"VLC beside LZMA blocks alone", kEntryMagicInBlock, kSealMethodLzmaBlocks, kMethodInBlock},
      {"VLL where the seal names Zstandard blocks alone", kEntryMagicLzmaBlock,
       kSealMethodZstd | kSealMethodBlocks, kMethodDamaged},
      {"VLB where the seal names LZMA blocks alone", kEntryMagicBlock,
       kSealMethodZstd | kSealMethodLzmaBlocks, kMethodDamaged},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryMethodOf(c.magic, c.sealMethods), c.method) << c.name;
  // The cases use magics spelled out byte by byte. This ties the constants to them, so a changed
  // constant cannot pass unnoticed.
  EXPECT_EQ(std::memcmp(kEntryMagic, vl1, 4), 0);
  EXPECT_EQ(std::memcmp(kEntryMagicZstd, vlz, 4), 0);
  EXPECT_TRUE(SealMethodsKnown(0));
  EXPECT_TRUE(SealMethodsKnown(kSealMethodZstd));
  EXPECT_TRUE(SealMethodsKnown(kSealMethodZstd | kSealMethodBlocks));
  EXPECT_TRUE(SealMethodsKnown(kSealMethodZstd | kSealMethodLzmaBlocks));
  // One unknown bit is enough to refuse the seal. EntryMethodOf does not make this check: above,
  // it still gives LZHUF for VL1 under 0x08.
  EXPECT_FALSE(SealMethodsKnown(0x08));
  EXPECT_FALSE(SealMethodsKnown(0x80000001u));
}

// An image of the stub's size holding a record, else noise.
Bytes ImageWithRecord(uint32_t at) {
  std::mt19937 random(11);
  Bytes image(41472);
  for (uint8_t& b : image) b = uint8_t(random() % 0x56);  // no 'V': no stray marker
  std::copy(kSealMarker, kSealMarker + 8, image.begin() + at);
  // The record starts blank after its marker, so whatever is found there later was put there by
  // the fill. The caller must choose a position that leaves kSealRecordSize bytes before the end
  // of the image.
  std::fill(image.begin() + at + 8, image.begin() + at + kSealRecordSize, 0);
  return image;
}

TEST(EntryMethod, SealOfOtherMethodsIsOneEveryEarlierStubRefuses) {
  // FillSealWithMethods and ReadSeal are not told this position and have to find the marker; only
  // SealImageCrc takes it.
  const uint32_t at = 30000;
  struct Case {
    const char* name;
    uint32_t methods;
  } cases[] = {{"LZHUF alone", 0}, {"zstd", kSealMethodZstd}};
  for (const Case& c : cases) {
    // Zero and all ones are included because masking or multiplying by the methods could leave
    // such values unchanged, and the archive CRC must differ whenever other methods are named.
    for (uint32_t crc : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
      // Made anew each round, as the end of the loop flips a bit in it.
      Bytes image = ImageWithRecord(at);
      ASSERT_TRUE(FillSealWithMethods(image.data(), uint32_t(image.size()), 5000, crc, c.methods));
      SealRecord record;
      ASSERT_TRUE(ReadSeal(image.data(), uint32_t(image.size()), &record));
      EXPECT_EQ(record.methods, c.methods) << c.name;
      EXPECT_EQ(record.archiveLength, 5000u) << c.name;
      // Computed again with the record already filled in, so the result must not depend on the
      // stored CRC itself.
      EXPECT_EQ(record.imageCrc, SealImageCrc(image.data(), uint32_t(image.size()), at)) << c.name;
      // A stub that knows no methods compares the plain CRC: equal only
      // for an archive of LZHUF alone, never for one of other methods.
      EXPECT_EQ(record.archiveCrc == crc, c.methods == 0) << c.name << " " << crc;
      // A reader that knows methods makes the same calculation from the plain CRC and the record's
      // methods, and must arrive at the stored value.
      EXPECT_EQ(SealedArchiveCrc(crc, record.methods), record.archiveCrc) << c.name;
      // The field is under the image CRC: changed, the stub part is damaged.
      image[at + kSealMethodsOffset] ^= 0x02;
      EXPECT_NE(SealImageCrc(image.data(), uint32_t(image.size()), at), record.imageCrc) << c.name;
    }
  }
  // LZHUF alone fills the record exactly as before there were methods.
  Bytes before = ImageWithRecord(at), now = ImageWithRecord(at);
  ASSERT_TRUE(FillSeal(before.data(), uint32_t(before.size()), 77, 0x12345678));
  ASSERT_TRUE(FillSealWithMethods(now.data(), uint32_t(now.size()), 77, 0x12345678, 0));
  // The images are compared whole, so a write outside the record would show too.
  EXPECT_EQ(before, now);
  EXPECT_EQ(ReadLe32(before.data() + at + kSealArchiveCrcOffset), 0x12345678u);
  // From the methods field to the end of the record all bytes must still be zero.
  EXPECT_EQ(Bytes(before.begin() + at + kSealMethodsOffset, before.begin() + at + kSealRecordSize),
            Bytes(kSealRecordSize - kSealMethodsOffset, 0));
}

}  // namespace
