// The uninstaller every product shares: a copy of the running stub's image
// alone, left in place where a newer one stands.
#pragma once

#include <windows.h>

#include "src/archive/hooks.h"

// Whether the program file at path carries a version resource of a later
// version than this stub's. A file without one, or one that cannot be
// read, is older.
int IsNewerThanStub(const char* path);

// Copies the stub image of the open program file to target, unless an
// uninstaller of a newer version is already there; an older, equal or
// unversioned file is replaced. The copy is a well-formed program whatever
// signature the setup carries: the stub image with no certificate entry
// and its right checksum, or, for a stub signed before it was packed, that
// signed image byte for byte. Always returns 1.
int CopyStubImage(HANDLE own, const char* target, const ArchiveHooks* hooks);
