#include "src/registration/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include "src/platform/wide.h"
#include "src/shell/libraries.h"
#include "src/shell/scope.h"

static const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Spelled out rather than taken from the uuid library, which would bring
// its whole table of identifiers into the image.
static const GUID kShellLinkClass = {
    0x00021401, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const GUID kShellLinkA = {
    0x000214ee, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const GUID kShellLinkW = {
    0x000214f9, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const GUID kPersistFile = {
    0x0000010b, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

int CreateShortcut(const char* target, const char* description, const char* linkPath) {
  // A path that does not fit MAX_PATH wide characters cannot be saved;
  // converting it first keeps a cut path from naming some other file.
  WCHAR widePath[MAX_PATH];
  if (wideCalls ? !Widen(linkPath, widePath, MAX_PATH)
                : !MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH)) {
    return 1;
  }
  // Every call initialises COM again; after the first this is a no-op, and
  // COM stays up until the process ends.
  StartCom();
  // The wide interface keeps every character of the target and the
  // description; the systems without wide calls have the ANSI one alone.
  IShellLinkA* link = 0;
  if (FAILED(CreateComObject(kShellLinkClass, wideCalls ? kShellLinkW : kShellLinkA,
                             (void**)&link))) {
    return 1;
  }
  IPersistFile* file = 0;
  link->QueryInterface(kPersistFile, (void**)&file);
  WCHAR wideTarget[MAX_PATH], wideDescription[MAX_PATH];
  if (!wideCalls) {
    link->SetPath(target);
    link->SetDescription(description);
  } else if (Widen(target, wideTarget, MAX_PATH) &&
             Widen(description, wideDescription, MAX_PATH)) {
    // The same places in the table as the ANSI interface's.
    IShellLinkW* wide = (IShellLinkW*)(void*)link;
    wide->SetPath(wideTarget);
    wide->SetDescription(wideDescription);
  }
  if (file) {
    file->Save(widePath, TRUE);
    file->Release();
  }
  link->Release();
  return 1;
}

void RequestRunOnce(RunOnceWhen when) {
  HKEY runOnce;
  // Opened, never created: without the key there is no run-once service.
  if (KeyOpen(ProductHive(), kRunOnceKey, KEY_ALL_ACCESS, &runOnce) != ERROR_SUCCESS) {
    return;
  }
  HKEY setup;
  if (KeyOpen(runOnce, "Setup", KEY_READ, &setup) == ERROR_SUCCESS) {
    RegCloseKey(setup);
    ValueSetText(runOnce, "Wrapper", "runonce");
  }
  ValueSetText(runOnce, "GrpConv", "grpconv -o");
  RegCloseKey(runOnce);
  if (when == kRunOnceNow) StartRunOnce();
}
