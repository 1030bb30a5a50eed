// The one walk over a setup's archive, entry by entry, behind a read
// callback: setup's payload check and every command of the maker's tool
// that reads a setup step through it, so a rule of the layout lives here
// once. For each entry it gives the fields, why the entry is damaged (if
// it is) and the block the entry is a file of. Platform-free; each reader
// keeps only its own wording of the damage.
#pragma once

#include <stdint.h>

#include "src/format/entry.h"
#include "src/format/zstd_block.h"

// An entry up to its stream: magic, fixed fields, the longest name and the
// unpacked size.
const uint32_t kEntryHeadMax = kEntryFixedSize + 255;

// Where the walk reads from: size bytes at offset into buffer, returning
// how many came (fewer at the end of the file, 0 on a read error). The
// archive ends at end: the file's, or where the seal or a signature's
// certificate table ends it.
struct ArchiveRead {
  uint32_t (*read)(void* context, uint64_t offset, uint8_t* buffer, uint32_t size);
  void* context;
  uint64_t end;
};

// Why an entry is damaged, the first reason found in this order.
enum EntryDamage {
  kEntrySound = 0,
  // The layout itself: no entry can be found after these, and the walk
  // ends with them.
  kEntryCut = 1,       // fewer bytes than a magic and an entry size before the end
  kEntrySizeZero = 2,  // an entry size of 0
  kEntryPastEnd = 3,   // the entry size runs past the archive's end
  kEntryTooSmall = 4,  // the entry size leaves no room for the fixed fields and name
  // Whole entries, stepped over to the next:
  kEntryNameNotUtf8 = 5,   // the name is flagged UTF-8 but is not
  kEntryNoMethod = 6,      // the magic is of no method the seal names
  kEntryStreamSize = 7,    // its unpacked size more than its stream can hold, or a further
                           // file of a block with a stream of its own
  kEntryDamageKinds = 8,
};

// Whether the walk can step past an entry of damage: its size is sound.
inline int EntryIsWhole(uint32_t damage) { return damage == kEntrySound || damage > kEntryTooSmall; }

// Reads the entry at offset at (before source->end) into head
// (kEntryHeadMax bytes), which view then points into, its method by its
// magic and sealMethods; the stream stays in the file. Returns the damage
// setup refuses an entry for as it extracts it: every kind but the name's,
// which the walk adds. On the layout's own damage view holds only the
// entry size and the name length.
uint32_t ReadEntryAt(const ArchiveRead* source, uint64_t at, uint32_t sealMethods, uint8_t* head,
                     EntryView* view);

// The walk's state: set by StartWalk, moved on by WalkNext.
struct ArchiveWalk {
  ArchiveRead source;
  uint32_t sealMethods;
  uint32_t entriesLeft;  // the entries still to walk
  uint64_t at;           // the next entry's offset
  uint32_t blockLeft;    // further files of the sound block at hand still to come
  uint32_t blocks;       // sound blocks so far
  uint8_t head[kEntryHeadMax];  // the entry just walked
};

// One entry as the walk found it.
struct WalkedEntry {
  uint64_t offset;  // of its first byte
  EntryView view;   // its fields (the name in the walk's head); its method set
  uint32_t damage;  // EntryDamage
  // For a block's first file, ZstdBlockDamage of its block as its table
  // and its further files tell; for a further file outside a sound block,
  // kZstdBlockFollower; otherwise kZstdBlockSound.
  uint32_t blockDamage;
  // The sound block the entry is a file of, counted from 1 (0: none), and
  // for its first file the block's files.
  uint32_t block;
  uint32_t blockFiles;
};

// Starts a walk of at most entries entries from offset start, in an
// archive whose seal holds sealMethods.
inline void StartWalk(ArchiveWalk* walk, const ArchiveRead* source, uint64_t start,
                      uint32_t sealMethods, uint32_t entries) {
  walk->source = *source;
  walk->sealMethods = sealMethods;
  walk->entriesLeft = entries;
  walk->at = start;
  walk->blockLeft = 0;
  walk->blocks = 0;
}

// The next entry into *entry; 0 at the archive's end, after the count of
// entries, or after an entry the walk cannot step past.
int WalkNext(ArchiveWalk* walk, WalkedEntry* entry);
