// The one process-wide record through which every stage passes the
// product's settings and paths. Zero at start; fixed buffers throughout.
#pragma once

#include <windows.h>

#include "src/base/exit_code.h"
#include "src/base/limits.h"


struct SetupState {
  HINSTANCE instance;
  char installDir[TextRoom(kDirCapacity)];
  char caption[TextRoom(kTextCapacity)];
  char scriptPath[TextRoom(kTextCapacity)];
  char appBy[TextRoom(kTextCapacity)];
  char defaultDir[TextRoom(kTextCapacity)];
  char appName[TextRoom(kTextCapacity)];
  char logEntry[TextRoom(kTextCapacity)];
  char licensePath[TextRoom(kTextCapacity)];
  // Scope=user in the script: installed for the current user alone
  // (src/shell/scope.h).
  int perUser;
};

extern SetupState setupState;


// The InstallLocation of the product's uninstall entry when setup started,
// or empty: an earlier installation, which setup offers to install over.
extern char earlierDir[TextRoom(kDirCapacity)];

// Whether installDir leaves an earlier installation elsewhere, which must go
// first: one uninstall entry can name only one installation.
int MovesEarlierInstallation();

// The Windows directory into dir (kTextCapacity bytes). Returns 0, with dir
// empty, when it cannot be read or would not fit.
int ReadWindowsDirectory(char* dir);
