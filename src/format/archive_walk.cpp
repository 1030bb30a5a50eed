// The format, walked: each entry's size checked against the archive, its
// fields, method and name, and each block judged by its table and the
// further files that must follow it.
#include "src/format/archive_walk.h"

#include "src/format/method.h"
#include "src/format/zstd_frame.h"

uint32_t ReadEntryAt(const ArchiveRead* source, uint64_t at, uint32_t sealMethods, uint8_t* head,
                     EntryView* view) {
  const uint64_t left = source->end - at;
  const uint32_t want = left < kEntryHeadMax ? (uint32_t)left : kEntryHeadMax;
  // Near the end fewer bytes come, but never fewer than the entry's fields
  // when the entry lies within the archive.
  const uint32_t got = source->read(source->context, at, head, want);
  view->entrySize = 0;
  view->nameLength = 0;
  if (got < kEntryBodyStart + 4) return kEntryCut;
  const uint32_t entrySize = ReadLe32(head + kEntrySizeOffset);
  view->entrySize = entrySize;
  view->nameLength = got > kNameLengthOffset ? head[kNameLengthOffset] : 0;
  if (entrySize == 0) return kEntrySizeZero;
  if (entrySize > left) return kEntryPastEnd;
  if (!ParseEntryBody(head + kEntryBodyStart, entrySize - kEntryBodyStart, view)) {
    return kEntryTooSmall;
  }
  view->method = (uint8_t)EntryMethodOf(head, sealMethods);
  if (view->method == kMethodDamaged) return kEntryNoMethod;
  // A block's first file is checked with its block (ReadBlockTableOf); a
  // further file has no stream of its own.
  const int fits = view->method == kMethodZstd ? ZstdUnpackedSizeFits(view->unpackedSize,
                                                                      view->streamSize)
                   : StartsBlock(view->method)      ? 1
                   : view->method == kMethodInBlock ? view->streamSize == 0
                                                    : UnpackedSizeFits(view->unpackedSize,
                                                                       view->streamSize);
  return fits ? kEntrySound : kEntryStreamSize;
}

// The damage of the block whose first file is first, at offset at, with
// the walk just past it: its table, read with as many whole entries after
// it as the table asks for and the walk has left, then each further file
// a "continued" entry with no stream of its own, their sizes adding up to
// the block's. Reads ahead without moving the walk.
static uint32_t JudgeBlock(const ArchiveWalk* walk, const EntryView* first, uint64_t at,
                           ZstdBlock* block) {
  // Zeros where a read error leaves bytes out: no table is read from them.
  uint8_t table[kZstdBlockTableHead] = {0};
  const uint32_t want = first->streamSize < sizeof table ? first->streamSize : sizeof table;
  const uint32_t got =
      walk->source.read(walk->source.context, at + first->entrySize - first->streamSize, table,
                        want);
  // The further files are judged by the table's fields as they stand: where
  // the table proves sound they are its own, and every file it counts was
  // read.
  ZstdBlock asked = {0, 0, 0, 0};
  if (got == sizeof table) {
    asked.count = ReadLe32(table + 8);
    asked.unpacked = ReadLe32(table + 12);
  }
  uint8_t head[kEntryHeadMax];
  EntryView view;
  uint64_t next = walk->at, sum = first->unpackedSize;
  uint32_t after = 0, followers = kZstdBlockSound;
  while (after + 1 < asked.count && after < kZstdMaxBlockFiles && after < walk->entriesLeft &&
         EntryIsWhole(ReadEntryAt(&walk->source, next, walk->sealMethods, head, &view))) {
    ++after;
    if (!followers) {
      followers = view.method != kMethodInBlock || view.streamSize != 0
                      ? (uint32_t)kZstdBlockFollower
                      : AddZstdBlockFile(&asked, &sum, view.unpackedSize, after + 1 == asked.count);
    }
    next += view.entrySize;
  }
  const uint32_t kind = ReadBlockTableOf(first->method, table, got, first->streamSize,
                                         first->unpackedSize, after, block);
  return kind ? kind : followers;
}

int WalkNext(ArchiveWalk* walk, WalkedEntry* entry) {
  if (walk->entriesLeft == 0 || walk->at >= walk->source.end) return 0;
  EntryView* view = &entry->view;
  entry->offset = walk->at;
  entry->blockDamage = kZstdBlockSound;
  entry->block = entry->blockFiles = 0;
  entry->damage = ReadEntryAt(&walk->source, walk->at, walk->sealMethods, walk->head, view);
  if (!EntryIsWhole(entry->damage)) {
    walk->entriesLeft = 0;
    return 1;
  }
  // A flagged name that does not decode is damage, refused with the rest.
  if (!StoredNameReads(view, walk->sealMethods)) entry->damage = kEntryNameNotUtf8;
  walk->at += view->entrySize;
  --walk->entriesLeft;
  if (walk->blockLeft) {
    // Judged with its block's first file.
    --walk->blockLeft;
    entry->block = walk->blocks;
  } else if (view->method == kMethodInBlock) {
    entry->blockDamage = kZstdBlockFollower;
  } else if (StartsBlock(view->method)) {
    ZstdBlock block;
    entry->blockDamage = JudgeBlock(walk, view, entry->offset, &block);
    if (!entry->blockDamage) {
      entry->block = ++walk->blocks;
      entry->blockFiles = block.count;
      walk->blockLeft = block.count - 1;
    }
  }
  return 1;
}
