// What this run placed in the install directory (payload files it made and
// the directories it made for them), so that a cancelled installation can
// take it all back.
#pragma once

#include <stdint.h>

// Notes one payload file's target: madeFrom is the length of the first
// directory made for it (0 for none), fileIsNew says that the file was
// written where none stood before. Files that were there before the run
// (overwritten or left) are never taken back.
void NotePlaced(const char* path, uint32_t madeFrom, int fileIsNew);

// The user cancelled at a file that could not be written.
void CancelPlacement();
int PlacementCancelled();

// Deletes the noted new files and removes the noted directories, deepest
// and latest first.
void TakeBackPlaced();
