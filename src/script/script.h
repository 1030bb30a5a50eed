// Reading and writing the setup script named by the setup state, through
// the platform's private-profile functions.
#pragma once

#include "src/base/limits.h"

// Reads a text value into buffer (at least kScriptTextLimit bytes). Returns
// the number of characters read: 0 for a missing key and an empty value.
int ReadScriptText(const char* section, const char* key, char* buffer);

// Reads a decimal value; fallback when the key is missing.
int ReadScriptInt(const char* section, const char* key, int fallback);

// Replaces the key's value, or adds the key (and its section) at the end.
void WriteScriptText(const char* section, const char* key, const char* value);

// Reads the index-th [Links] pair (0: linka and linkfilea) into target and
// fileName (kScriptTextLimit bytes each). Returns 0 when the walk ends: the
// link key reads as nothing, or the family has no such key. A link without
// its linkfile key comes back with an empty fileName.
int ReadLinkPair(unsigned index, char* target, char* fileName);
