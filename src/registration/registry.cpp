#include "src/registration/registry.h"

#include "src/archive/extract.h"
#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/script/script.h"
#include "src/shell/scope.h"
#include "src/shell/unattended.h"

static const char kUninstallListKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
static const char kRunListKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
static const char kApprovedKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Profile reads stop one short of the working texts.
static const DWORD kReadLimit = kTextCapacity - 1;

// Products that ship a shell context-menu handler registered by setup.
struct HandlerProduct {
  const char* name;
  const char* classId;
  const char* server;
};

static const HandlerProduct kHandlerProducts[] = {
    {"Quillet", "{6B2E41D7-3F08-4C95-A1D6-0E7F52C3B984}", "quilsext.dll"},
    {"Marbrook", "{9F4A1C62-85D3-4E27-B06A-7C19E4D2F538}", "marbrokx.dll"},
};

// The working texts one row is composed in.
// Values get a message-sized text: the uninstall command holds the
// Windows directory and the install directory, and must reach the
// uninstaller whole.
struct RowTexts {
  char key[TextRoom(kTextCapacity)];
  char data[TextRoom(kMessageCapacity)];
};

// text := the parts joined, cut at what the working text holds: a long
// product name or directory gives a shortened value, never an overrun.
static void Compose(char* text, uint32_t capacity, const char* first, const char* second = "",
                    const char* third = "", const char* fourth = "") {
  const char* parts[] = {first, second, third, fourth};
  text[0] = 0;
  for (const char* part : parts) AppendCut(text, capacity, part);
}

int ApplyRegistryRow(const char* keyPath, const char* valueName, const char* data, int mode,
                     HKEY hive) {
  HKEY key;
  if (KeyCreate(hive, keyPath, &key) != ERROR_SUCCESS) {
    return 1;
  }
  if (mode == kRegistryInstall) {
    ValueSetText(key, valueName, data);
    LogStep(keyPath, valueName);
  } else {
    KeyDelete(key, valueName);
  }
  RegCloseKey(key);
  return 1;
}

// In remove mode these leave the re-created, empty InProcServer32 key and
// the approval value behind: a row names subkeys, not values.
// A per-user setup writes the user's own classes, which HKEY_CLASSES_ROOT
// shows that user over the machine's.
static void ApplyHandlerRows(const HandlerProduct& product, const char* installDir, int mode,
                             RowTexts* row) {
  HKEY classes = setupState.perUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
  const char* under = setupState.perUser ? "Software\\Classes\\" : "";
  Compose(row->key, kTextCapacity, under, "*\\shellex\\ContextMenuHandlers\\", product.name);
  ApplyRegistryRow(row->key, "", product.classId, mode, classes);
  Compose(row->key, kTextCapacity, under, "CLSID\\", product.classId);
  Compose(row->data, kMessageCapacity, product.name, " dll");
  ApplyRegistryRow(row->key, "", row->data, mode, classes);
  Compose(row->key, kTextCapacity, under, "CLSID\\", product.classId, "\\InProcServer32");
  Compose(row->data, kMessageCapacity, installDir, "\\", product.server);
  ApplyRegistryRow(row->key, "", row->data, mode, classes);
  ApplyRegistryRow(row->key, "ThreadingModel", "Apartment", mode, classes);
  Compose(row->data, kMessageCapacity, product.name, " dll");
  ApplyRegistryRow(kApprovedKey, product.classId, row->data, mode, ProductHive());
}

static void SetNumber(HKEY key, const char* name, DWORD number) {
  ValueSetNumber(key, name, number);
}

// What today's list of installed programs shows beside the name and the
// command; older systems ignore these values. row->key names the entry.
static void WriteEntryDetails(SetupState* state, RowTexts* row) {
  char text[TextRoom(kTextCapacity)];
  ReadScriptText("Install", "CompReg", text);
  ApplyRegistryRow(row->key, "Publisher", text, kRegistryInstall, ProductHive());
  ApplyRegistryRow(row->key, "DisplayVersion", state->caption, kRegistryInstall, ProductHive());
  ApplyRegistryRow(row->key, "InstallLocation", state->installDir, kRegistryInstall,
                   ProductHive());
  HKEY key;
  if (KeyCreate(ProductHive(), row->key, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  // The icon of the first shortcut setup makes; an earlier setup's icon
  // goes when this one makes none.
  char fileName[TextRoom(kTextCapacity)];
  int linked = 0;
  for (unsigned index = 0; !linked && ReadLinkPair(index, text, fileName); ++index) {
    linked = fileName[0] != 0;
  }
  if (linked) {
    Compose(row->data, kMessageCapacity, state->installDir, "\\", text);
    ValueSetText(key, "DisplayIcon", row->data);
  } else {
    ValueDelete(key, "DisplayIcon");
  }
  SetNumber(key, "EstimatedSize", PayloadKilobytes());
  // The uninstaller offers neither.
  SetNumber(key, "NoModify", 1);
  SetNumber(key, "NoRepair", 1);
  RegCloseKey(key);
}

static void WriteUninstallEntry(SetupState* state, RowTexts* row) {
  ProfileText("Install", "VerNum", state->caption, kReadLimit, state->scriptPath);
  char windowsDir[TextRoom(kTextCapacity)];
  ReadUninstallerDir(windowsDir);

  Compose(row->key, kTextCapacity, kUninstallListKey, state->appName);
  Compose(row->data, kMessageCapacity, state->appName, " - ", state->caption);
  ApplyRegistryRow(row->key, "DisplayName", row->data, kRegistryInstall, ProductHive());
  // The uninstaller copy, one blank, and the script as it lies in the
  // install directory once setup has ended; and the same with the switch
  // that removes without a question or a message, for deployment tools.
  // One text holds both value names.
  static const char kQuiet[] = "QuietUninstallString";
  static const char* const kCommands[][2] = {{kQuiet + 5, "\\Vluninst.exe "},
                                             {kQuiet, "\\Vluninst.exe /S "}};
  for (const auto& command : kCommands) {
    Compose(row->data, kMessageCapacity, windowsDir, command[1], state->installDir,
            "\\uninstal.inf");
    ApplyRegistryRow(row->key, command[0], row->data, kRegistryInstall, ProductHive());
  }
  WriteEntryDetails(state, row);
}

static void RemoveProductKeys(SetupState* state, int mode, const char* companyKey,
                              RowTexts* row) {
  // The run list holds a value, not a subkey, so it is not a row.
  HKEY run;
  if (KeyCreate(ProductHive(), kRunListKey, &run) ==
      ERROR_SUCCESS) {
    ValueDelete(run, state->appName);
    RegCloseKey(run);
  }
  ApplyRegistryRow(kUninstallListKey, state->appName, "", mode, ProductHive());

  char company[TextRoom(kTextCapacity)];
  if (companyKey) {
    CopyText(company, kTextCapacity, companyKey);
  } else {
    ProfileText("Install", "CompReg", company, kReadLimit, state->scriptPath);
  }
  // The settings key itself and the company key above it stay. Without a
  // company name the key would lie outside the product's own: passed over.
  if (!company[0]) return;
  Compose(row->key, kTextCapacity, "Software\\", company, "\\", state->appName);
  ApplyRegistryRow(row->key, "settings", "", mode, HKEY_CURRENT_USER);
  ApplyRegistryRow(row->key, "Recent File List", "", mode, HKEY_CURRENT_USER);
}

void ReadEarlierInstallDir() {
  char key[TextRoom(kTextCapacity)];
  Compose(key, kTextCapacity, kUninstallListKey, setupState.appName);
  HKEY opened;
  // Opened without a view flag: the view this stub writes its entry in.
  if (KeyOpen(ProductHive(), key, KEY_READ, &opened) != ERROR_SUCCESS) return;
  // Read once into zeros, and one short of them: a text without its
  // terminator still ends. One too long for a directory is none.
  if (ValueText(opened, "InstallLocation", earlierDir, kDirCapacity) != ERROR_SUCCESS) {
    earlierDir[0] = 0;
  }
  RegCloseKey(opened);
}

void ApplyRegistryEntries(SetupState* state, int mode, const char* companyKey) {
  if (!state->appName[0]) return;
  RowTexts row;
  if (mode == kRegistryInstall) {
    WriteUninstallEntry(state, &row);
  } else {
    RemoveProductKeys(state, mode, companyKey, &row);
  }
  for (const HandlerProduct& product : kHandlerProducts) {
    if (CompareNoCase(state->appName, product.name) == 0) {
      ApplyHandlerRows(product, state->installDir, mode, &row);
    }
  }
}
