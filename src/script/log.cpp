#include "src/script/log.h"

#include <windows.h>

#include "src/script/keys.h"
#include "src/script/script.h"

static const char kLogSection[] = "Uninstall";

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
    if (!NextKey(key)) {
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
  for (unsigned i = 0; FormKey(key, "file", i); ++i) {
    if (GetPrivateProfileStringA(kLogSection, key, "", probe, sizeof probe, script)) {
      free = kKeysPerFamily - i - 1;
    }
  }
  return free;
}

int WriteLogEntry(char* key, const char* value, const char* script) {
  if (!key[0]) return RefuseFullLog();
  WritePrivateProfileStringA(kLogSection, key, value, script);
  if (!NextKey(key)) key[0] = 0;
  return 1;
}

int ReadLogEntry(unsigned index, char* path, const char* script) {
  char key[kKeyCapacity];
  return FormKey(key, "file", index) &&
         GetPrivateProfileStringA(kLogSection, key, "", path, kLogPathCapacity, script);
}
