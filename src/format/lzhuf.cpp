// The format, decoded: the LZHUF decoder that turns an entry's stream
// back into the file's bytes, the hot loop of every install.
#include "src/format/lzhuf.h"

#include "src/format/entry.h"
#include "src/format/lzhuf_tree.h"

// Output leaves in blocks of this size (one less than the ring, by tradition).
const uint32_t kWriteBlock = 4095;

// Decoded bytes go straight into a linear window that also serves as the
// ring (a match reads at window position minus distance) and as the output
// block (writes point into it), so each byte is stored once. When the window
// is nearly full its last ring's worth is moved back to the front.
const uint32_t kWindowSize = 32768;
// Headroom past the write position: a 60-byte match copied in 8-byte steps.
const uint32_t kWindowSlack = 64;

// Bits of the adaptive code: a leaf is at most 21 deep because the tree
// keeps the sibling order of a Huffman tree and its root count stays at or
// below 0x8000, less than the 24th Fibonacci number. A match position takes
// at most 8 + 6 bits.
const int kSymbolBitsMax = 21;
const int kPositionBitsMax = 14;

// The first kShortcutBits bits of a code, looked up at once while the top
// of the tree keeps its shape (swaps there are rare: their counts are large).
const int kShortcutBits = 4;
const uint32_t kShortcutDepthShift = 10;  // an entry: child entry | bits << 10

struct LzhufWork {
  LzhufTree tree;
  LzhufTreeWatch watch;
  // By the next kShortcutBits bits: the child entry reached after them, or
  // the leaf reached first, and how many bits that took.
  uint16_t shortcut[1 << kShortcutBits];
  // Upper 6 bits of a match position and the length of their code, by the
  // next 8 bits of the stream.
  uint8_t positionHigh[256];
  uint8_t positionBits[256];
  uint8_t window[kWindowSize];
};

extern const uint32_t kLzhufWorkSize = sizeof(LzhufWork);

// The bit buffer is as wide as a register: one refill serves a whole symbol
// and its position on 64-bit targets.
typedef uintptr_t BitWord;
const int kWordBits = (int)(sizeof(BitWord) * 8);

// The bits not yet consumed stand at the top of the buffer, followed by a
// single 1 (the marker) and zeros: taking bits is a plain shift, and the
// marker's place tells how many remain, so the symbol walk counts nothing.
struct BitReader {
  BitWord buffer;
  uint32_t pos;    // next byte of data to fetch
  uint32_t size;   // bytes in data
  uint32_t zeros;  // bytes fetched past the end (as 0), counted up to 16
  const uint8_t* data;
  // Set when the stream arrives in pieces: data is the source's buffer,
  // `unread` counts the stream bytes still to come and `dropped` those
  // already moved out of the buffer.
  const ByteSource* source;
  uint32_t unread;
  uint32_t dropped;
};

static inline BitWord LoadBigEndian(const uint8_t* p) {
  BitWord w;
  __builtin_memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (sizeof w == 8) return (BitWord)__builtin_bswap64((uint64_t)w);
  return (BitWord)__builtin_bswap32((uint32_t)w);
#else
  return w;
#endif
}

static inline int BitsLeft(BitWord buffer) {
  if (!buffer) return 0;  // cannot happen: reads stay within the bounds above
  return kWordBits - 1 - (sizeof(BitWord) == 8 ? __builtin_ctzll((uint64_t)buffer)
                                               : __builtin_ctz((uint32_t)buffer));
}

// True when fewer than n bits are left: the marker is then among the top
// n bits, and nothing below them is set.
static inline bool Fewer(BitWord buffer, int n) { return (BitWord)(buffer << n) == 0; }

// Moves the few bytes not yet fetched to the front of the source's buffer
// and fills the rest from the source. A source that stops short ends the
// stream there.
__attribute__((noinline, cold)) static void Fetch(BitReader* in) {
  const ByteSource* source = in->source;
  uint8_t* buffer = source->buffer;
  uint32_t keep = in->size - in->pos;
  for (uint32_t i = 0; i < keep; i++) buffer[i] = in->data[in->pos + i];
  in->dropped += in->pos;
  uint32_t room = source->capacity - keep;
  if (room > in->unread) room = in->unread;
  uint32_t got = room ? source->read(source->context, buffer + keep, room) : 0;
  if (got > room) got = 0;
  in->unread = got == room ? in->unread - got : 0;
  in->pos = 0;
  in->size = keep + got;
}

// Tops the buffer up to at least kWordBits - 8 bits. Bytes past the stream
// read as 0 and the input is never touched outside [data, data + size).
static void Refill(BitReader* in) {
  if (in->size - in->pos < sizeof(BitWord) && in->unread) Fetch(in);
  int left = BitsLeft(in->buffer);
  BitWord bits = in->buffer & (in->buffer - 1);  // without the marker
  if (in->size - in->pos >= sizeof(BitWord)) {
    // One wide load, of which whole bytes are taken while a place for the
    // marker remains.
    int take = (kWordBits - 1 - left) >> 3;
    BitWord next = LoadBigEndian(in->data + in->pos) >> left;
    in->pos += (uint32_t)take;
    left += 8 * take;
    bits |= next & ~(BitWord)0 << (kWordBits - left);
  } else {
    for (; left <= kWordBits - 9; left += 8) {
      BitWord byte = 0;
      if (in->pos < in->size) {
        byte = in->data[in->pos++];
      } else if (in->zeros < 16) {
        in->zeros++;
      }
      bits |= byte << (kWordBits - 8 - left);
    }
  }
  in->buffer = bits | (BitWord)1 << (kWordBits - 1 - left);
}

static void SetUpPositionTables(LzhufWork* w) {
  // Codes of 3 to 8 bits for 1, 3, 8, 12, 24 and 16 values: a code of L bits
  // fills 2^(8-L) consecutive entries of the 8-bit lookup.
  static const uint8_t kValuesPerLength[6] = {1, 3, 8, 12, 24, 16};
  uint32_t b = 0, high = 0;
  for (uint32_t length = 3; length <= 8; length++) {
    for (uint32_t n = kValuesPerLength[length - 3]; n; n--, high++) {
      for (uint32_t e = 1u << (8 - length); e; e--, b++) {
        w->positionHigh[b] = (uint8_t)high;
        w->positionBits[b] = (uint8_t)length;
      }
    }
  }
}

// Walks every kShortcutBits-bit prefix from the root, noting the lowest
// place whose link it reads.
__attribute__((noinline, cold)) static void BuildShortcut(LzhufWork* w) {
  const uint16_t* child = w->tree.child;
  uint32_t floor = kRoot;
  for (uint32_t i = 0; i < 1u << kShortcutBits; i++) {
    uint32_t c = child[kRoot], bits = 0;
    while (c < kNodes && bits < (uint32_t)kShortcutBits) {
      c += (i >> (kShortcutBits - 1 - bits)) & 1;
      if (c < floor) floor = c;
      c = child[c];
      bits++;
    }
    w->shortcut[i] = (uint16_t)(c | bits << kShortcutDepthShift);
  }
  w->watch.floor = (uint16_t)floor;
  w->watch.stale = 0;
}

static uint32_t Decode(BitReader& in, uint32_t unpackedSize, LzhufWork* work,
                       const ByteSink* sink) {
  uint8_t* const window = work->window;
  if (unpackedSize == 0) {
    sink->write(sink->context, window, 0);
    return 0;
  }
  TreeSetUp(&work->tree);
  work->watch.stale = 1;
  SetUpPositionTables(work);

  // Window positions 0..4095 hold the ring as the first byte finds it:
  // 60 never-written positions (zero) followed by the 4,036 spaces.
  for (uint32_t i = 0; i < kRingSize - kRingFill; i++) window[i] = 0;
  for (uint32_t i = kRingSize - kRingFill; i < kRingSize; i++) window[i] = 0x20;

  uint32_t result = 0;
  uint32_t pos = kRingSize;      // next byte goes here
  uint32_t written = kRingSize;  // first byte not yet handed to the sink
  uint32_t remaining = unpackedSize;  // counted from `written`

  // The loop reaches the tree and the window through `work` (fixed offsets
  // from one register) so that its state stays in registers across the
  // update's climb.
  for (;;) {
    // Run without checks up to the next event: a full output block, the end
    // of the window, or the unpacked size. One symbol adds at most 60 bytes
    // past the limit, which the slack absorbs.
    uint32_t limit = written + kWriteBlock;
    if (limit > kWindowSize - kWindowSlack) limit = kWindowSize - kWindowSlack;
    uint32_t stop = remaining < limit - written ? written + remaining : limit;
    // The buffer stays in a register; the reader sees it only to refill.
    BitWord buffer = in.buffer;
    while (pos < stop) {
      if (Fewer(buffer, kWordBits >= 64 ? kSymbolBitsMax + kPositionBitsMax : kSymbolBitsMax)) {
        in.buffer = buffer;
        Refill(&in);
        buffer = in.buffer;
      }
      // The shortcut takes the first levels, then the walk goes on; the
      // top bit of the buffer picks the child.
      if (work->watch.stale) BuildShortcut(work);
      uint32_t c = work->shortcut[buffer >> (kWordBits - kShortcutBits)];
      buffer <<= c >> kShortcutDepthShift;
      c &= (1u << kShortcutDepthShift) - 1;
      while (c < kNodes) {
        // Doubling the buffer carries its top bit out.
        c += __builtin_add_overflow(buffer, buffer, &buffer);
        c = work->tree.child[c];
      }
      c -= kNodes;
      TreeUpdate(&work->tree, c, &work->watch);
      if (c < 256) {
        work->window[pos++] = (uint8_t)c;
        continue;
      }
      if (kWordBits < 64 && Fewer(buffer, kPositionBitsMax)) {
        in.buffer = buffer;
        Refill(&in);
        buffer = in.buffer;
      }
      // The next 8 bits select the upper 6 bits and their code length L;
      // the position's low 6 bits are the last of the following L - 2 bits.
      uint32_t b = (uint32_t)(buffer >> (kWordBits - 8));
      uint32_t length = work->positionBits[b];
      uint32_t low = (uint32_t)(buffer >> (kWordBits - 6 - length)) & 63;
      buffer <<= length + 6;
      uint32_t distance = ((uint32_t)work->positionHigh[b] << 6 | low) + 1;
      uint32_t n = c - 256 + kMinMatch;
      uint8_t* dst = work->window + pos;
      const uint8_t* src = dst - distance;
      pos += n;
      if (distance >= 8) {
        // Source and destination are 8 or more apart, so every 8-byte step
        // reads bytes that are already final; the overshoot lands in slack.
        for (uint32_t i = 0; i < n; i += 8) __builtin_memcpy(dst + i, src + i, 8);
      } else {
        for (uint32_t i = 0; i < n; i++) dst[i] = src[i];
      }
    }
    in.buffer = buffer;
    uint32_t pending = pos - written;
    int done = pending >= remaining;
    if (done) {
      // A match that ran past the unpacked size is cut there.
      if (pending > remaining) result |= kLzhufOverrun;
      pos = written + remaining;
      pending = remaining;
    }
    if (pending >= kWriteBlock) {
      sink->write(sink->context, window + written, kWriteBlock);
      written += kWriteBlock;
      remaining -= kWriteBlock;
    }
    if (done) break;
    if (pos > kWindowSize - kWindowSlack - kLongestMatch) {
      // Keep the last ring's worth; the unwritten bytes are within it.
      uint32_t from = pos - kRingSize;
      for (uint32_t i = 0; i < kRingSize; i += 8) {
        __builtin_memcpy(window + i, window + from + i, 8);
      }
      pos -= from;
      written -= from;
    }
  }
  sink->write(sink->context, window + written, pos - written);
  if ((int)in.zeros * 8 > BitsLeft(in.buffer)) result |= kLzhufReadPastEnd;
  return result;
}

uint32_t LzhufDecode(const uint8_t* stream, uint32_t streamSize, uint32_t unpackedSize,
                     LzhufWork* work, const ByteSink* sink) {
  BitReader in = {(BitWord)1 << (kWordBits - 1), 0, streamSize, 0, stream, 0, 0, 0};
  return Decode(in, unpackedSize, work, sink);
}

uint32_t LzhufDecodeFrom(const ByteSource* source, uint32_t streamSize, uint32_t unpackedSize,
                         LzhufWork* work, const ByteSink* sink) {
  BitReader in = {(BitWord)1 << (kWordBits - 1), 0, 0, 0, source->buffer, source, streamSize, 0};
  uint32_t result = Decode(in, unpackedSize, work, sink);
  // Bits the code took: every byte fetched, less those still in the buffer.
  uint64_t used = 8 * ((uint64_t)in.dropped + in.pos + in.zeros) - (uint64_t)BitsLeft(in.buffer);
  if (unpackedSize && streamSize && !result &&
      used <= 8 * ((uint64_t)streamSize - 1)) {
    result |= kLzhufSpareBytes;
  }
  return result;
}

uint32_t DecodeEntry(const uint8_t* block, LzhufWork* work, const ByteSink* sink) {
  uint32_t entrySize = ReadLe32(block);
  EntryView view;
  if (entrySize < kEntryFixedSize || !ParseEntryBlock(block, entrySize - kEntryBlockStart, &view)) {
    return kLzhufReadPastEnd;
  }
  return LzhufDecode(view.stream, view.streamSize, view.unpackedSize, work, sink);
}
