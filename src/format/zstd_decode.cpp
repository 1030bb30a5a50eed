// A Zstandard entry's stream: the piece table kept at the head of the read
// buffer, then frame after frame through the library's streaming decoder.
#include "src/format/zstd_decode.h"

#include "src/format/block_split.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

// The library's ceiling, as the header check's, should a frame slip past it.
const int kWindowLogMax = 23;
// 1 << 23 is 8 MB. The header check and the library must refuse the same windows, so changing one
// limit alone stops the build.
static_assert(1u << kWindowLogMax == kZstdMaxWindow, "one window limit");

namespace {

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The context and buffer, taken once the first frame has passed its checks.
int Ready(ZstdSlot* slot) {
  // A context stands for the buffer too: when either cannot be had, both are given back and
  // cleared, so later frames need only this test.
  if (slot->context) return 1;
  ZSTD_customMem memory = {slot->memory.take, slot->memory.give, slot->memory.opaque};
  ZSTD_DCtx* context = ZSTD_createDCtx_advanced(memory);
  slot->context = context;
  // A failed context leaves out null as well, so the one test below covers both failures.
  slot->out = (uint8_t*)(context ? slot->memory.take(slot->memory.opaque, kZstdOutBlock) : 0);
  if (!slot->out) {
    ZstdRelease(slot);
    return 0;
  }
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kWindowLogMax);
  return 1;
}

// One frame of frameSize bytes that must unpack to expected bytes.
uint32_t DecodeFrame(Feed* feed, uint32_t frameSize, uint32_t expected, ZstdSlot* slot,
                     const ByteSink* sink) {
  // A frame may be shorter than the longest header, so no more is asked for than it has.
  const uint32_t headSize = Min(frameSize, kZstdMaxFrameHeader);
  if (!Have(feed, headSize)) return kZstdFrameCut;
  ZstdFrameHeader header;
  uint32_t damage = CheckZstdFrameHeader(feed->buffer + feed->pos, headSize, expected, &header);
  if (damage) return damage;
  if (!Ready(slot)) return kZstdNoMemory;
  ZSTD_DCtx* context = (ZSTD_DCtx*)slot->context;
  // Clears what the last frame left, perhaps one broken off halfway, but keeps the window limit,
  // which Ready sets only once.
  ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
  uint32_t frameLeft = frameSize, produced = 0;
  for (;;) {
    // Refills only when the buffer is used up. With frameLeft at 0 the loop still goes on, since
    // the decoder may hold output that did not fit the last time.
    if (feed->pos == feed->end && frameLeft && !Have(feed, 1)) return kZstdFrameCut;
    // The buffer may already hold the next frame's first bytes. With 100 bytes buffered and 60
    // left in this frame, the decoder is offered 60.
    ZSTD_inBuffer in = {feed->buffer + feed->pos, Min(feed->end - feed->pos, frameLeft), 0};
    ZSTD_outBuffer out = {slot->out, kZstdOutBlock, 0};
    size_t next = ZSTD_decompressStream(context, &out, &in);
    feed->pos += (uint32_t)in.pos;
    frameLeft -= (uint32_t)in.pos;
    if (ZSTD_isError(next)) {
      return ZSTD_getErrorCode(next) == ZSTD_error_checksum_wrong ? kZstdChecksumWrong
                                                                 : kZstdCorrupt;
    }
    // Tested before the write, so the sink never gets more than expected bytes. As produced never
    // passes expected, the subtraction cannot wrap.
    if (out.pos > expected - produced) return kZstdCorrupt;
    produced += (uint32_t)out.pos;
    if (out.pos) sink->write(sink->context, slot->out, (uint32_t)out.pos);
    // Looked at after each write; a nonzero value ends the frame and becomes its result.
    if (feed->stop && *feed->stop) return *feed->stop;
    // 0 means the frame is decoded to its end and all its output handed over.
    if (next == 0) break;
    // Its bytes all taken, and the output not filled: the frame waits for
    // bytes its piece does not have.
    if (!frameLeft && out.pos < out.size) return kZstdFrameCut;
  }
  // The frame ended before its piece did; it must fill the piece exactly, or the next frame would
  // start at the wrong byte.
  if (frameLeft) return kZstdTrailing;
  return produced == expected ? (uint32_t)kZstdSound : (uint32_t)kZstdCorrupt;
}

}  // namespace

// Reads in two steps, as only the checked head tells how long the table is. *got counts all bytes
// taken from source, which the caller needs to know where the stream stands.
uint32_t ZstdReadTable(const ByteSource* source, uint32_t streamSize, uint32_t unpackedSize,
                       ZstdLayout* layout, uint32_t* got) {
  const uint32_t headSize = Min(streamSize, kZstdPieceTableHead);
  *got = source->read(source->context, source->buffer, headSize);
  if (*got != headSize) return kZstdTableCut;
  uint32_t damage = ReadZstdLayout(source->buffer, headSize, streamSize, unpackedSize, layout);
  if (damage) return damage;
  // A size of 0 means no table: the bytes just read belong to the frame itself.
  if (layout->tableSize) {
    *got += source->read(source->context, source->buffer + headSize, layout->tableSize - headSize);
    if (*got != layout->tableSize) return kZstdTableCut;
  }
  return CheckZstdPieceSizes(source->buffer, layout, streamSize);
}

uint32_t ZstdDecodeFrom(const ByteSource* source, uint32_t streamSize, uint32_t unpackedSize,
                        ZstdSlot* slot, const ByteSink* sink) {
  ZstdLayout layout;
  uint32_t got = 0;
  uint32_t damage = ZstdReadTable(source, streamSize, unpackedSize, &layout, &got);
  if (damage) return damage;
  // The table stays at the buffer's head while the frames pass behind it;
  // a stream of one frame has its first bytes there already.
  const uint8_t* table = source->buffer;
  // With a table, got equals tableSize and the feed starts empty; without one, tableSize is 0 and
  // the got bytes read as the head are its first input.
  Feed feed = {source, source->buffer + layout.tableSize, source->capacity - layout.tableSize, 0,
               got - layout.tableSize, streamSize - got, 0};
  // All pieces share one feed and one slot, so each frame starts where the last ended. The first
  // damage ends the loop, with the output of earlier pieces already written.
  for (uint32_t index = 0; index < layout.count && !damage; ++index) {
    damage = DecodeFrame(&feed, ZstdPieceFrameSize(table, &layout, streamSize, index),
                         ZstdPieceUnpacked(&layout, unpackedSize, index), slot, sink);
  }
  return damage;
}

uint32_t ZstdDecodeFrameFrom(const ByteSource* source, uint32_t frameSize, uint32_t expected,
                             ZstdSlot* slot, const ByteSink* sink) {
  // Nothing is read ahead here, so source must stand at the frame's first byte.
  Feed feed = {source, source->buffer, source->capacity, 0, 0, frameSize, 0};
  return DecodeFrame(&feed, frameSize, expected, slot, sink);
}

uint32_t ZstdReadBlockTable(const ByteSource* source, uint32_t streamSize, uint32_t firstUnpacked,
                            uint32_t entriesAfter, ZstdBlock* block, uint32_t* got) {
  return ReadBlockTableFrom(source, kMethodBlock, streamSize, firstUnpacked, entriesAfter, block,
                            got);
}

// For 3 files the table is 16 + 12 = 28 bytes: 16 are read and checked, then 12 more. The count is
// checked before the second read, so the buffer never needs more than kZstdMaxBlockTable bytes.
uint32_t ReadBlockTableFrom(const ByteSource* source, uint32_t method, uint32_t streamSize,
                            uint32_t firstUnpacked, uint32_t entriesAfter, ZstdBlock* block,
                            uint32_t* got) {
  const uint32_t headSize = Min(streamSize, kZstdBlockTableHead);
  *got = source->read(source->context, source->buffer, headSize);
  // Block damage has numbers of its own, so each is passed through ZstdBlockDamageOf before it is
  // returned.
  if (*got != headSize) return ZstdBlockDamageOf(kZstdBlockCut);
  uint32_t damage = ReadBlockTableOf(method, source->buffer, headSize, streamSize, firstUnpacked,
                                     entriesAfter, block);
  if (damage) return ZstdBlockDamageOf(damage);
  *got += source->read(source->context, source->buffer + headSize, block->tableSize - headSize);
  return *got == block->tableSize ? 0 : ZstdBlockDamageOf(kZstdBlockCut);
}

// Takes the slot untyped, the form in which DecodeBlockWith is handed its frame decoder.
static uint32_t DecodeBlockFrame(Feed* feed, uint32_t frameSize, uint32_t expected, void* slot,
                                 const ByteSink* sink) {
  return DecodeFrame(feed, frameSize, expected, (ZstdSlot*)slot, sink);
}

uint32_t ZstdDecodeBlockFrom(const ByteSource* source, const ZstdBlock* block, uint32_t got,
                             ZstdSlot* slot, const BlockFiles* files) {
  return DecodeBlockWith(source, block, got, DecodeBlockFrame, slot, files);
}

// Also takes a slot that Ready filled only in part. Clearing both pointers lets a later Ready
// start afresh and keeps a second call from giving the buffer back twice.
void ZstdRelease(ZstdSlot* slot) {
  ZSTD_freeDCtx((ZSTD_DCtx*)slot->context);
  if (slot->out) slot->memory.give(slot->memory.opaque, slot->out);
  slot->context = 0;
  slot->out = 0;
}
