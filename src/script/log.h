// The uninstall log in the [Uninstall] section of a setup script: the full
// path of every file setup placed, under the keys "filea", "fileb", ...
#pragma once

#include <windows.h>

#include "src/script/keys.h"

// Setup logs paths of up to 255 characters (a payload path, or the script
// in an install directory of 242), one more than the script's other texts
// are read with; a log path is read whole into this many bytes.
const unsigned kLogPathCapacity = 256;

// Finds the first log key whose value is missing or empty and writes it to
// key (kKeyCapacity bytes). Returns 0, after telling the user and leaving
// key empty, when every key of the family is taken.
int FindFreeLogKey(char* key, const char* script);

// Keys after the last one in use: what the payload files, the licence,
// the script and the shortcuts of this run may take.
unsigned FreeLogKeys(const char* script);

// Tells the user that the log cannot record everything; returns 0.
int RefuseFullLog();

// Writes value under key and moves key on to the next letter, without
// probing. Returns 0, writing nothing and telling the user, when the key
// before was the family's last (key is then empty).
int WriteLogEntry(char* key, const char* value, const char* script);

// Reads the index-th log value (0: "filea") into path (kLogPathCapacity
// bytes). Returns 0 at the end of the log: the first key that reads as
// nothing, or past the family's last key.
int ReadLogEntry(unsigned index, char* path, const char* script);

// A whole log, read before anything changes it.
struct LogCopy {
  char paths[kKeysPerFamily][kLogPathCapacity];
  unsigned count;
};

// Reads the log of script into a block of its own (*block, for
// ReleaseLog). Returns 0 when the memory cannot be had.
LogCopy* ReadLog(const char* script, HGLOBAL* block);
void ReleaseLog(HGLOBAL block);

// Adds to the log of script, under further keys, every path that the log
// of earlier names and script's does not, so that one log covers both
// installations. Tells the user when the log runs out of keys.
void MergeLog(const char* script, const char* earlier);
