#include "src/shell/state.h"

#include "src/base/crt.h"
#include "src/platform/wide.h"

SetupState setupState ZERO_FILLED;
char earlierDir[TextRoom(kDirCapacity)] ZERO_FILLED;

int MovesEarlierInstallation() {
  return earlierDir[0] && CompareNoCase(earlierDir, setupState.installDir) != 0;
}

int ReadWindowsDirectory(char* dir) {
  // One short of the buffer, so the paths built on it keep a character.
  UINT length = WindowsFolder(dir, kTextCapacity - 1);
  if (length == 0 || length >= kTextCapacity - 1) {
    dir[0] = 0;
    return 0;
  }
  return 1;
}
