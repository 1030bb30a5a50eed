// The uninstall log in the [Uninstall] section of a setup script: the full
// path of every file setup placed, under the keys "filea", "fileb", ...,
// "file\xff", "file160", ... (src/format/keys.h). Each line is on disk
// before the file it names is placed.
#pragma once

#include <windows.h>

#include "src/base/limits.h"
#include "src/format/ini_scan.h"
#include "src/format/keys.h"

// Finds the first log key whose value is missing or empty and writes it to
// key (kKeyCapacity bytes). Returns 1.
int FindFreeLogKey(char* key, const char* script);

// While hold is set, the script stays open between the log lines appended
// to it (setup's payload files, all logged into the one script). Closes
// it either way.
void HoldLog(int hold);

// Rewrites script, a code page's text, as UTF-16 after its mark, so that
// the profile functions keep every character written into it; a script
// that is UTF-16 already stays as it is. Nothing where there are no wide
// calls.
void WidenScript(const char* script);

// Writes value under key and moves key on to the next key of the family,
// without probing. Returns 0, writing nothing, for an empty key.
int WriteLogEntry(char* key, const char* value, const char* script);

// Logs a payload file's path under the first free log key and returns the
// copy mode that [Copymode] gives under that key (1 when it gives none).
int LogPayloadFile(const char* path, const char* script);

// A whole log, read before anything changes it: the script's text and
// where in it each path stands, from filea up to the first key that reads
// as nothing.
struct LogCopy {
  char* text;
  TextSpan* paths;
  uint32_t count;
  uint32_t size;   // of the text
  uint32_t fileSize;  // of the script as it lies on disk
  int wideFile;       // the script is UTF-16 (src/platform/wide.h)
  // A line "key=value" appended to the text under the key of index count
  // would land in the log: see LogScan.
  int appendable;
};

// Reads the log of script. Returns 0 when the script cannot be read or its
// log cannot be held in memory.
int ReadLog(const char* script, LogCopy* log);
void ReleaseLog(LogCopy* log);

// The index-th path of the log into path (TextRoom(kLogPathCapacity) bytes).
void CopyLogPath(const LogCopy* log, uint32_t index, char* path);

// Adds to the log of script, under further keys, every path that the log
// of earlier names and script's does not, so that one log covers both
// installations.
void MergeLog(const char* script, const char* earlier);
