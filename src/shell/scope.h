// Who the product is installed for. By default every user: the machine's
// registry, the shared Programs folder, the uninstaller in the Windows
// directory, which needs an administrator. With Scope=user in the
// script's [Install] section the current user alone, without one: the
// user's own registry hive, local programs folder and Start Menu.
#pragma once

#include <windows.h>

#include "src/shell/state.h"

// Whether the script at setupState.scriptPath says Scope=user (any case).
int ReadsPerUser();

// The hive of the uninstall entry, the run lists and the shell approvals.
HKEY ProductHive();

// Checks the user's folders of a per-user setup before anything is written
// and, where DefDir is missing or relative, makes state->defaultDir the
// folder below %LOCALAPPDATA%\Programs (AppName, or DefDir itself). Returns
// 0, or why the setup cannot install for this user (a system without
// per-user folders, or a folder the ANSI code page cannot name), with
// exitCode set to match.
const char* PrepareUserScope(SetupState* state);

// Where the uninstaller copy goes, without a trailing backslash (dir holds
// kTextCapacity units): the Windows directory, or for a per-user setup the
// user's %LOCALAPPDATA%\Programs\Common. Returns 0, dir empty, when it
// cannot be read or would not fit.
int ReadUninstallerDir(char* dir);
