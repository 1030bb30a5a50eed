#include "src/script/script.h"

#include <windows.h>

#include "src/format/keys.h"
#include "src/platform/wide.h"
#include "src/script/log.h"
#include "src/shell/state.h"

int ReadScriptText(const char* section, const char* key, char* buffer) {
  return (int)ProfileText(section, key, buffer, kScriptTextLimit,
                                       setupState.scriptPath);
}

int ReadScriptInt(const char* section, const char* key, int fallback) {
  return (int)ProfileInt(section, key, fallback, setupState.scriptPath);
}

void WriteScriptText(const char* section, const char* key, const char* value) {
  // Kept whole, as the log is (src/script/log.h).
  if (!CodePageHolds(value)) WidenScript(setupState.scriptPath);
  WriteProfileText(section, key, value, setupState.scriptPath);
}

int ReadLinkPair(unsigned index, char* target, char* fileName) {
  char key[kKeyCapacity];
  // An empty target ends the walk even if later indexes have keys, so a gap hides the pairs after
  // it.
  if (!FormKey(key, "link", index) || !ReadScriptText("Links", key, target)) return 0;
  FormKey(key, "linkfile", index);
  ReadScriptText("Links", key, fileName);
  return 1;
}
