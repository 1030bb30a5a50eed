#include "src/script/log.h"

#include <windows.h>

#include "src/script/script.h"

static const char kLogSection[] = "Uninstall";

// The log keeps to the lettered keys of the family.
static int NextLetterKey(char* key) {
  unsigned n = 0;
  while (key[n]) ++n;
  return n && (uint8_t)key[n - 1] < kLastKeyLetter && NextKey(key);
}

// Rather than wrap to a key in use, setup stops: the uninstaller could not
// find what a wrapped key would overwrite.
int RefuseFullLog() {
  MessageBoxA(0, "The uninstall log is full: it can record no more than 159 files.",
              "Setup Error", MB_OK | MB_ICONERROR);
  return 0;
}

int FindFreeLogKey(char* key, const char* script) {
  // Only whether anything is there matters, so a short buffer will do.
  char probe[63];
  FormKey(key, "file", 0);
  while (GetPrivateProfileStringA(kLogSection, key, "", probe, sizeof probe, script)) {
    if (!NextLetterKey(key)) {
      // No taken key is handed back to be written over.
      key[0] = 0;
      return RefuseFullLog();
    }
  }
  return 1;
}

unsigned FreeLogKeys(const char* script) {
  char probe[63];
  char key[kKeyCapacity];
  unsigned free = kKeysPerFamily;
  for (unsigned i = 0; i < kKeysPerFamily && FormKey(key, "file", i); ++i) {
    if (GetPrivateProfileStringA(kLogSection, key, "", probe, sizeof probe, script)) {
      free = kKeysPerFamily - i - 1;
    }
  }
  return free;
}

int WriteLogEntry(char* key, const char* value, const char* script) {
  if (!key[0]) return RefuseFullLog();
  WritePrivateProfileStringA(kLogSection, key, value, script);
  if (!NextLetterKey(key)) key[0] = 0;
  return 1;
}

int ReadLogEntry(unsigned index, char* path, const char* script) {
  char key[kKeyCapacity];
  return index < kKeysPerFamily && FormKey(key, "file", index) &&
         GetPrivateProfileStringA(kLogSection, key, "", path, kLogPathCapacity, script);
}

LogCopy* ReadLog(const char* script, HGLOBAL* block) {
  *block = GlobalAlloc(GMEM_MOVEABLE, sizeof(LogCopy));
  LogCopy* log = *block ? (LogCopy*)GlobalLock(*block) : 0;
  if (!log) {
    if (*block) GlobalFree(*block);
    return 0;
  }
  log->count = 0;
  while (log->count < kKeysPerFamily && ReadLogEntry(log->count, log->paths[log->count], script)) {
    ++log->count;
  }
  return log;
}

void ReleaseLog(HGLOBAL block) {
  GlobalUnlock(block);
  GlobalFree(block);
}

void MergeLog(const char* script, const char* earlier) {
  HGLOBAL block;
  LogCopy* log = ReadLog(script, &block);
  if (!log) return;
  // The log's first free key follows its last path; none when it is full.
  char key[kKeyCapacity];
  key[0] = 0;
  if (log->count < kKeysPerFamily) FormKey(key, "file", log->count);
  char path[kLogPathCapacity];
  for (unsigned i = 0; ReadLogEntry(i, path, earlier); ++i) {
    unsigned j = 0;
    while (j < log->count && lstrcmpiA(path, log->paths[j])) ++j;
    if (j == log->count && !WriteLogEntry(key, path, script)) break;
  }
  ReleaseLog(block);
}
