// An LZMA block's stream through the SDK's decoder, its dictionary the
// buffer the decoded bytes are handed out from.
#include "src/format/lzma_decode.h"

#include "src/format/block_split.h"
#include "src/format/entry.h"

extern "C" {
#include <LzmaDec.h>
}

namespace {

// Decodes one LZMA stream per block, writing straight from the dictionary to the sink so no byte
// is copied to a separate output buffer. The shared block code calls DecodeStream back with a
// feed; it checks the properties, has Ready obtain memory, then loops between refilling input and
// decoding. LzmaSlot carries the state, probabilities and dictionary from block to block, until
// LzmaRelease returns them.
uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The SDK's allocator interface over the slot's memory.
struct Allocator {
  // Must stay first: the SDK hands back a pointer to base, which Take and Give cast to Allocator.
  ISzAlloc base;
  ZstdMemory* memory;
};

void* Take(void* self, size_t size) {
  ZstdMemory* memory = ((Allocator*)self)->memory;
  return memory->take(memory->opaque, size);
}

void Give(void* self, void* block) {
  ZstdMemory* memory = ((Allocator*)self)->memory;
  if (block) memory->give(memory->opaque, block);
}

// The state, its probabilities for properties and a dictionary of window
// bytes: 0 when they cannot be had.
int Ready(LzmaSlot* slot, const uint8_t* properties, uint32_t window) {
  Allocator allocator = {{Take, Give}, &slot->memory};
  if (!slot->state) {
    CLzmaDec* state = (CLzmaDec*)Take(&allocator, sizeof(CLzmaDec));
    if (!state) return 0;
    LzmaDec_Construct(state);
    // LzmaDec_Construct leaves this count unset, yet LzmaDec_AllocateProbs compares it to decide
    // whether existing probabilities fit.
    state->numProbs = 0;
    slot->state = state;
  }
  CLzmaDec* state = (CLzmaDec*)slot->state;
  if (LzmaDec_AllocateProbs(state, properties, kLzmaPropertiesSize, &allocator.base) != SZ_OK) {
    return 0;
  }
  // The buffer only grows. The old one goes back first, so two are never held at once, and a
  // failed take records size 0 so that a later call tries again.
  if (slot->dictionarySize < window) {
    Give(&allocator, slot->dictionary);
    slot->dictionary = (uint8_t*)Take(&allocator, window);
    slot->dictionarySize = slot->dictionary ? window : 0;
  }
  return slot->dictionary != 0;
}

uint32_t DecodeStream(Feed* feed, uint32_t streamSize, uint32_t expected, void* slotAt,
                      const ByteSink* sink) {
  LzmaSlot* slot = (LzmaSlot*)slotAt;
  if (!Have(feed, kLzmaPropertiesSize)) return kZstdFrameCut;
  const uint8_t* properties = feed->buffer + feed->pos;
  uint32_t damage = CheckLzmaProperties(properties);
  if (damage) return damage;
  // The decoder reads no further back than the dictionary, nor than the
  // block's start; the SDK's least dictionary is 4 KB.
  uint32_t dictionary = ReadLe32(properties + 1);
  // A dictionary field of 1 MB with 300,000 bytes expected gives a window of 300,000; a field of
  // 100 with 10,000 expected gives 4,096.
  uint32_t window = Min(dictionary < 4096 ? 4096 : dictionary, expected);
  // With nothing expected the window is 0; asking for 1 byte still gives Ready a non-null
  // dictionary to report as success.
  if (!Ready(slot, properties, window ? window : 1)) return kZstdNoMemory;
  feed->pos += kLzmaPropertiesSize;
  uint32_t left = streamSize - kLzmaPropertiesSize, produced = 0;
  CLzmaDec* state = (CLzmaDec*)slot->state;
  LzmaDec_Init(state);
  state->dic = slot->dictionary;
  // The window, not slot->dictionarySize, which may be larger after an earlier block.
  state->dicBufSize = window;
  state->dicPos = 0;
  for (;;) {
    if (feed->pos == feed->end && left && !Have(feed, 1)) return kZstdFrameCut;
    // Wrapping may overwrite old bytes because they have already gone to the sink.
    if (state->dicPos == state->dicBufSize) state->dicPos = 0;
    // In blocks of at most kZstdOutBlock, as Zstandard hands them out.
    const uint32_t room = Min(Min((uint32_t)(state->dicBufSize - state->dicPos), expected - produced),
                              kZstdOutBlock);
    // On the last piece LZMA_FINISH_END makes the decoder also check that the stream can end
    // there.
    const int last = room == expected - produced;
    const SizeT start = state->dicPos;
    // Goes in as the bytes offered, capped so that nothing past this stream is consumed, and comes
    // back as the bytes used.
    SizeT taken = Min(feed->end - feed->pos, left);
    ELzmaStatus status;
    SRes result = LzmaDec_DecodeToDic(state, start + room, feed->buffer + feed->pos, &taken,
                                      last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
    feed->pos += (uint32_t)taken;
    left -= (uint32_t)taken;
    const uint32_t out = (uint32_t)(state->dicPos - start);
    produced += out;
    if (out) sink->write(sink->context, state->dic + start, out);
    if (feed->stop && *feed->stop) return *feed->stop;
    if (result != SZ_OK) return kZstdCorrupt;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK && produced != expected) return kZstdCorrupt;
    if (produced == expected && (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ||
                                 status == LZMA_STATUS_FINISHED_WITH_MARK)) {
      return left || feed->pos != feed->end ? (uint32_t)kZstdTrailing : (uint32_t)kZstdSound;
    }
    // Nothing more to take, and nothing came of what was there.
    if (!taken && !out && !left) return kZstdFrameCut;
  }
}

}  // namespace

uint32_t CheckLzmaProperties(const uint8_t* properties) {
  uint32_t bits = properties[0];
  // For example 93 gives lc 3, lp 0, pb 2; 225 and above give pb 5 and are refused.
  uint32_t lc = bits % 9, lp = bits / 9 % 5, pb = bits / 45;
  if (pb > 4 || lc + lp > 4) return kLzmaProperties;
  return ReadLe32(properties + 1) > kLzmaMaxDictionary ? (uint32_t)kLzmaDictionaryTooLarge : 0;
}

uint32_t LzmaReadBlockTable(const ByteSource* source, uint32_t streamSize, uint32_t firstUnpacked,
                            uint32_t entriesAfter, ZstdBlock* block, uint32_t* got) {
  return ReadBlockTableFrom(source, kMethodLzmaBlock, streamSize, firstUnpacked, entriesAfter,
                            block, got);
}

uint32_t LzmaDecodeBlockFrom(const ByteSource* source, const ZstdBlock* block, uint32_t got,
                             LzmaSlot* slot, const BlockFiles* files) {
  return DecodeBlockWith(source, block, got, DecodeStream, slot, files);
}

void LzmaRelease(LzmaSlot* slot) {
  Allocator allocator = {{Take, Give}, &slot->memory};
  if (slot->state) {
    // The probabilities are reached through the state, so they go first.
    LzmaDec_FreeProbs((CLzmaDec*)slot->state, &allocator.base);
    Give(&allocator, slot->state);
  }
  Give(&allocator, slot->dictionary);
  slot->state = 0;
  slot->dictionary = 0;
  slot->dictionarySize = 0;
}
