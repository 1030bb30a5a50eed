// A block's decoded bytes cut into its files, each checked as it ends.
#include "src/format/block_split.h"

// The library's own XXH64, under the name its build gives it.
#define XXH_NAMESPACE ZSTD_
#define XXH_STATIC_LINKING_ONLY
#include <common/xxhash.h>

static uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

int Have(Feed* feed, uint32_t want) {
  uint32_t unused = feed->end - feed->pos;
  if (unused >= want) return 1;
  __builtin_memmove(feed->buffer, feed->buffer + feed->pos, unused);
  feed->pos = 0;
  feed->end = unused;
  uint32_t room = feed->capacity - unused;
  uint32_t size = room < feed->left ? room : feed->left;
  uint32_t got = size ? feed->source->read(feed->source->context, feed->buffer + unused, size) : 0;
  feed->end += got;
  feed->left -= got;
  return got == size && feed->end >= want;
}

namespace {

// Cuts a block's decoded bytes into its files and checks each as it ends.
struct Splitter {
  const BlockFiles* files;
  const uint8_t* table;
  uint32_t count, index;  // files, and the next to begin
  uint32_t open;          // a file is begun and not ended
  uint32_t left;          // its bytes still to come
  uint32_t unbegun;       // the block's bytes no begun file holds
  uint32_t damage;
  XXH64_state_t hash;
};

// Ends the open file, checked.
void EndFile(Splitter* split) {
  uint32_t index = split->index - 1;
  int sound = (uint32_t)ZSTD_XXH64_digest(&split->hash) == ZstdBlockCheckOf(split->table, index);
  split->open = 0;
  split->files->end(split->files->context, index, sound);
  if (!sound) split->damage = ZstdBlockDamageOf(kZstdBlockFileCheck);
}

// Begins the next file, and ends it at once when it is empty. 0 when
// there is none, or its size passes what the block has left.
int BeginFile(Splitter* split) {
  if (split->index == split->count) return 0;
  uint32_t size = split->files->begin(split->files->context, split->index++);
  // The sizes must take the block exactly: the last file what is left.
  if (size > split->unbegun || (split->index == split->count && size != split->unbegun)) return 0;
  split->unbegun -= size;
  split->left = size;
  split->open = 1;
  ZSTD_XXH64_reset(&split->hash, 0);
  if (!size) EndFile(split);
  return 1;
}

void SplitBytes(void* context, const uint8_t* data, uint32_t size) {
  Splitter* split = (Splitter*)context;
  while (size && !split->damage) {
    if (!split->open && !BeginFile(split)) {
      split->damage = ZstdBlockDamageOf(kZstdBlockSizes);
      return;
    }
    if (!split->open) continue;
    uint32_t take = Min(size, split->left);
    split->files->write(split->files->context, data, take);
    ZSTD_XXH64_update(&split->hash, data, take);
    data += take;
    size -= take;
    if (!(split->left -= take)) EndFile(split);
  }
}

}  // namespace

uint32_t DecodeBlockWith(const ByteSource* source, const ZstdBlock* block, uint32_t got,
                         BlockFrameDecoder decode, void* slot, const BlockFiles* files) {
  Splitter split = {files, source->buffer, block->count, 0, 0, 0, block->unpacked, 0, {}};
  ByteSink sink = {SplitBytes, &split};
  const uint32_t streamSize = block->tableSize + block->frameSize;
  // The table stays at the buffer's head while the frame passes behind it.
  Feed feed = {source,  source->buffer + block->tableSize, source->capacity - block->tableSize, 0,
               got - block->tableSize, streamSize - got, &split.damage};
  uint32_t damage = decode(&feed, block->frameSize, block->unpacked, slot, &sink);
  if (damage) return damage;
  // Empty files after the last byte; the sizes must take the block whole.
  while (!split.damage && split.index < split.count) {
    if (!BeginFile(&split)) split.damage = ZstdBlockDamageOf(kZstdBlockSizes);
  }
  if (!split.damage && (split.open || split.unbegun)) split.damage = ZstdBlockDamageOf(kZstdBlockSizes);
  return split.damage;
}
