// The folders of a target path, made for a file on its way in and removed
// when what they held goes again.
#include "src/archive/folders.h"

#include <windows.h>

#include "src/base/crt.h"
#include "src/platform/wide.h"

uint32_t CreateDirectoriesOf(const char* path) {
  char partial[TextRoom(kPathBufferSize)];
  uint32_t made = 0;
  for (uint32_t i = 0; path[i] && i + 1 < sizeof partial; ++i) {
    if (i > 0 && path[i] == '\\') {
      partial[i] = 0;
      if (MakeFolder(partial) && !made) made = i;
    }
    partial[i] = path[i];
  }
  return made;
}

void RemoveEmptyDirectories(const char* path, uint32_t floor) {
  char dir[TextRoom(kPathBufferSize)];
  if (!CopyText(dir, kPathBufferSize, path)) return;
  for (uint32_t cut = TextLength(dir); cut-- > floor;) {
    if (dir[cut] != '\\') continue;
    dir[cut] = 0;
    // A directory that still holds something ends the walk.
    if (!RemoveFolder(dir)) return;
  }
}
