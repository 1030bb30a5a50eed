#include "src/shell/libraries.h"

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/platform/wide.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

typedef BOOL(WINAPI* SetDefaultDllDirectoriesCall)(DWORD flags);
typedef BOOL(WINAPI* SetDllDirectoryCall)(LPCWSTR folder);
typedef INT_PTR(WINAPI* PropertySheetCall)(LPCPROPSHEETHEADERA header);
typedef void(WINAPI* InitCommonControlsCall)();

static PropertySheetCall propertySheet;
static char startFolder[TextRoom(MAX_PATH)] ZERO_FILLED;
static int leftStartFolder;

void RestrictLibrarySearch() {
  // kernel32 is loaded before the first line of any program. Both calls
  // are looked up, so that the systems without them still start.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SetDefaultDllDirectoriesCall setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // An empty folder takes the current folder out of the search.
  SetDllDirectoryCall setFolder = reinterpret_cast<SetDllDirectoryCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (setFolder) setFolder(L"");
}

void LeaveStartFolder() {
  char system[TextRoom(MAX_PATH)];
  DWORD length = CurrentFolder(MAX_PATH, startFolder);
  UINT systemLength = SystemFolder(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || systemLength == 0 || systemLength >= MAX_PATH) {
    return;
  }
  leftStartFolder = SetCurrentFolder(system) != 0;
}

const char* StartFolder() { return leftStartFolder ? startFolder : 0; }

FARPROC SystemProcedure(const char* library, const char* name) {
  // By name: the search is kept to the system folder (a manifest's
  // side-by-side version would come first). A library stays loaded for
  // the whole run, so a second load only counts it again.
  HMODULE module = GetModuleHandleA(library);
  if (!module) module = LoadLibraryA(library);
  return module ? GetProcAddress(module, name) : 0;
}

// The procedure name of type T in library, or 0.
template <typename T>
static T Procedure(const char* library, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(SystemProcedure(library, name)));
}

int LoadCommonControls() {
  if (propertySheet) return 1;
  // Registers the control classes (the progress bar's) on every version.
  InitCommonControlsCall init = Procedure<InitCommonControlsCall>("comctl32.dll",
                                                                  "InitCommonControls");
  if (init) init();
  propertySheet = Procedure<PropertySheetCall>("comctl32.dll",
                                              wideCalls ? "PropertySheetW" : "PropertySheetA");
  return propertySheet != 0;
}

BOOL ChooseFile(OPENFILENAMEA* chooser) {
  typedef BOOL(WINAPI * Call)(OPENFILENAMEA*);
  Call call = Procedure<Call>("comdlg32.dll", wideCalls ? "GetOpenFileNameW" : "GetOpenFileNameA");
  return call ? call(chooser) : FALSE;
}

HRESULT StartCom() {
  typedef HRESULT(WINAPI * Call)(void*);
  Call call = Procedure<Call>("ole32.dll", "CoInitialize");
  return call ? call(0) : E_FAIL;
}

HRESULT CreateComObject(REFCLSID type, REFIID kind, void** object) {
  typedef HRESULT(WINAPI * Call)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
  Call call = Procedure<Call>("ole32.dll", "CoCreateInstance");
  return call ? call(type, 0, CLSCTX_INPROC_SERVER, kind, object) : E_FAIL;
}

void FreeComMemory(void* memory) {
  typedef void(WINAPI * Call)(void*);
  Call call = Procedure<Call>("ole32.dll", "CoTaskMemFree");
  if (call) call(memory);
}

HRESULT SpecialFolderLocation(int csidl, LPITEMIDLIST* list) {
  typedef HRESULT(WINAPI * Call)(HWND, int, LPITEMIDLIST*);
  Call call = Procedure<Call>("shell32.dll", "SHGetSpecialFolderLocation");
  return call ? call(0, csidl, list) : E_FAIL;
}

BOOL PathFromIdList(LPCITEMIDLIST list, char* path, uint32_t capacity) {
  typedef BOOL(WINAPI * Call)(LPCITEMIDLIST, void*);
  Call call = Procedure<Call>("shell32.dll", wideCalls ? "SHGetPathFromIDListW"
                                                       : "SHGetPathFromIDListA");
  if (!call) return FALSE;
  // The call fills MAX_PATH characters whatever the buffer holds.
  WCHAR wide[MAX_PATH];
  char found[TextRoom(MAX_PATH)];
  if (!call(list, wideCalls ? (void*)wide : (void*)found)) return FALSE;
  return (!wideCalls || Narrow(wide, found, sizeof found)) && CopyText(path, capacity, found);
}

INT_PTR ShowPropertySheet(const PROPSHEETHEADERA* header) {
  if (!LoadCommonControls()) return -1;
  if (!wideCalls) return propertySheet(header);
  // The same record with its caption in UTF-16 (the pages take their
  // titles from their templates).
  PROPSHEETHEADERA wide = *header;
  WCHAR caption[MAX_PATH];
  if (!Widen(header->pszCaption, caption, MAX_PATH)) caption[0] = 0;
  wide.pszCaption = (LPCSTR)(void*)caption;
  return propertySheet(&wide);
}

void StartRunOnce() {
  const char kProgram[] = "\\runonce.exe";
  const char kSwitch[] = " -r";
  const unsigned kCommand = MAX_PATH + sizeof kProgram + sizeof kSwitch + 2;
  char command[TextRoom(kCommand)];
  UINT length = SystemFolder(command + 1, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  // Quoted only where the folder holds a blank, as the older systems'
  // WinExec took the line.
  char* path = command + 1;
  int quote = 0;
  for (const char* p = path; *p; ++p) quote |= *p == ' ';
  if (quote) {
    command[0] = '"';
    path = command;
  }
  AppendText(path, kCommand - 1, kProgram);
  if (quote) AppendText(path, kCommand - 1, "\"");
  AppendText(path, kCommand - 1, kSwitch);
  WinExec(path, SW_SHOWNORMAL);
}
