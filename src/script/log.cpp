#include "src/script/log.h"

#include <windows.h>

#include "src/script/keys.h"

int FindFreeLogKey(char* key, const char* script) {
  // Only whether anything is there matters, so a short buffer will do.
  char probe[63];
  FormKey(key, "file", kFirstKeyLetter);
  while (GetPrivateProfileStringA("Uninstall", key, "", probe, sizeof probe, script)) {
    if (!NextKey(key)) return 0;
  }
  return 1;
}
