/*
 * Every call passes the script path held in the setup state at that moment, so changing scriptPath
 * redirects all later reads and writes.
 */
#include "src/script/script.h"

#include <windows.h>

#include "src/script/keys.h"
#include "src/shell/state.h"

int ReadScriptText(const char* section, const char* key, char* buffer) {
  return (int)GetPrivateProfileStringA(section, key, "", buffer, kScriptTextLimit,
                                       setupState.scriptPath);
}

int ReadScriptInt(const char* section, const char* key, int fallback) {
  return (int)GetPrivateProfileIntA(section, key, fallback, setupState.scriptPath);
}

void WriteScriptText(const char* section, const char* key, const char* value) {
  WritePrivateProfileStringA(section, key, value, setupState.scriptPath);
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
