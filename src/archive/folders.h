// The folders on a target's path: made on the way in, removed again on the
// way back (a cancelled install, the uninstaller).
#pragma once

#include <stdint.h>

#include "src/base/limits.h"


// Creates every directory on the path, from the left, up to its last
// backslash; failures (existing directories, the drive) do not matter.
// Returns the length of the first directory it made (every one below it is
// new too), 0 when it made none.
uint32_t CreateDirectoriesOf(const char* path);

// Removes the directories on the path up to its last backslash, deepest
// first, down to the one whose length is floor and never one above it;
// stops at the first that will not go (it is not empty, so neither is any
// above it).
void RemoveEmptyDirectories(const char* path, uint32_t floor);
