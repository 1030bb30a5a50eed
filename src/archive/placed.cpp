#include "src/archive/placed.h"

#include <windows.h>

#include "src/archive/extract.h"
#include "src/script/keys.h"
#include "src/shell/crt.h"

struct Placed {
  char path[kTextPathCapacity];
  uint32_t madeFrom;
  int fileIsNew;
};

// One note a payload file; the log holds no more files than this.
static Placed placed[kKeysPerFamily] ZERO_FILLED;
static uint32_t placedCount;
static int cancelled;

void NotePlaced(const char* path, uint32_t madeFrom, int fileIsNew) {
  if ((!madeFrom && !fileIsNew) || placedCount == kKeysPerFamily) return;
  Placed* note = &placed[placedCount];
  if (!CopyText(note->path, sizeof note->path, path)) return;
  note->madeFrom = madeFrom;
  note->fileIsNew = fileIsNew;
  ++placedCount;
}

void CancelPlacement() { cancelled = 1; }

int PlacementCancelled() { return cancelled; }

void TakeBackPlaced() {
  while (placedCount) {
    Placed* note = &placed[--placedCount];
    if (note->fileIsNew) {
      // Stored attributes may have made it read-only.
      SetFileAttributesA(note->path, FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(note->path);
    }
    if (note->madeFrom) RemoveEmptyDirectories(note->path, note->madeFrom);
  }
}
