// The product's registry rows: written at setup, removed by the uninstaller.
#pragma once

#include <windows.h>

#include "src/shell/state.h"

const int kRegistryInstall = 0;
const int kRegistryRemove = 1;

// Applies one row under hive: creates or opens keyPath, then writes data as
// the REG_SZ value valueName (install mode, 0), or deletes the subkey
// valueName, the key itself when valueName is empty (any other mode).
// Returns 1 in every case; a key that cannot be opened is passed over.
int ApplyRegistryRow(const char* keyPath, const char* valueName, const char* data, int mode,
                     HKEY hive);

// Reads the InstallLocation of the uninstall entry of the product named by
// appName, as setup wrote it, into earlierDir; empty when there is no such
// entry or value. Once per process: earlierDir must still be all zeros.
void ReadEarlierInstallDir();

// Install mode (0): the uninstall list entry and, for the two products with
// a context-menu handler, its registration. Any other mode removes them with
// the run-list value and the product's settings subkeys. Reads VerNum into
// state->caption (install) or CompReg (remove) from state->scriptPath, unless
// the caller read CompReg already (the uninstaller must: the script is one of
// the files it deletes first). Does nothing for an empty appName, which would
// name the shared list key itself.
void ApplyRegistryEntries(SetupState* state, int mode, const char* companyKey = 0);
