// Beside extraction: a note of what this run placed, taken back in reverse
// order when the user cancels.
#include "src/archive/placed.h"

#include <windows.h>

#include "src/archive/folders.h"
#include "src/base/crt.h"
#include "src/platform/wide.h"

// The notes, one after another in a block that grows with them: the path
// and its terminator, madeFrom in two bytes, whether the file is new, and
// the path's length in bytes (two: a path of UTF-8 takes up to three a
// character), by which TakeBackPlaced steps back from the last.
static uint8_t* notes;
static uint32_t notesUsed, notesRoom;
static int cancelled;

void NotePlaced(const char* path, uint32_t madeFrom, int fileIsNew) {
  uint32_t length = TextLength(path);
  uint32_t size = length + 6;
  if ((!madeFrom && !fileIsNew) || length >= TextRoom(kTextPathCapacity)) return;
  if (notesUsed + size > notesRoom) {
    uint32_t room = 2 * (notesUsed + size);
    void* grown = notes ? GlobalReAlloc(notes, room, GMEM_MOVEABLE) : GlobalAlloc(GMEM_FIXED, room);
    if (!grown) return;
    notes = (uint8_t*)grown;
    notesRoom = room;
  }
  uint8_t* note = notes + notesUsed;
  MemCopy(note, path, length + 1);
  note += length + 1;
  note[0] = (uint8_t)madeFrom;
  note[1] = (uint8_t)(madeFrom >> 8);
  note[2] = (uint8_t)fileIsNew;
  note[3] = (uint8_t)length;
  note[4] = (uint8_t)(length >> 8);
  notesUsed += size;
}

void CancelPlacement() { cancelled = 1; }

int PlacementCancelled() { return cancelled; }

void TakeBackPlaced() {
  while (notesUsed) {
    uint8_t* end = notes + notesUsed;
    char* path = (char*)end - 6 - (end[-2] | (uint32_t)end[-1] << 8);
    if (end[-3]) {
      // Stored attributes may have made it read-only.
      SetAttributesOf(path, FILE_ATTRIBUTE_NORMAL);
      DeletePath(path);
    }
    uint32_t madeFrom = end[-5] | (uint32_t)end[-4] << 8;
    if (madeFrom) RemoveEmptyDirectories(path, madeFrom);
    notesUsed = (uint32_t)((uint8_t*)path - notes);
  }
}
