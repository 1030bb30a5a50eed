// Which libraries the stub's process may load, and from where. Setup runs
// elevated from wherever it was downloaded: a library planted in that
// folder under a system library's name must never load. The image imports
// only libraries the system keeps as known ones, which the loader never
// takes from the program's folder; everything else is loaded here, after
// the search has been kept to the system folder.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <commdlg.h>
#include <prsht.h>
#include <shlobj.h>

// First thing in the process, before any library is loaded: the search for
// libraries, ours and those the system's libraries load later, is kept to
// the system folder where the system can (Windows 8, and 7 and Vista with
// their 2011 update), and leaves out the current folder wherever the
// system can (Windows XP SP1 and later). Older systems have neither call
// and search as they always did.
void RestrictLibrarySearch();

// Leaves the folder setup was started in for the system folder, so that
// nothing is searched for in the downloads folder setup often starts from;
// after the switches are read, whose log file may be named relative to it.
// The directory chooser still opens where it did (StartFolder).
void LeaveStartFolder();

// The current folder setup was started in, or 0 before LeaveStartFolder.
const char* StartFolder();

// Loads the system's common controls (the property sheet, the progress
// bar's class) once. 0 where they cannot be had.
int LoadCommonControls();

// The property sheet of the common controls; -1, as a sheet that could
// not be shown, where they cannot be had.
INT_PTR ShowPropertySheet(const PROPSHEETHEADERA* header);

// A procedure of a system library, which is loaded by name (so from the
// system folder, once the search is kept there) on first use and stays
// loaded; 0 where the library or the procedure is missing.
FARPROC SystemProcedure(const char* library, const char* name);

// The few calls of the shell, the common dialogs and COM that the stub
// makes, each through SystemProcedure. Where the call is missing they fail
// as the call itself fails: no file chosen, no folder, no object.
BOOL ChooseFile(OPENFILENAMEA* chooser);
HRESULT StartCom();
HRESULT CreateComObject(REFCLSID type, REFIID kind, void** object);
void FreeComMemory(void* memory);
HRESULT SpecialFolderLocation(int csidl, LPITEMIDLIST* list);
BOOL PathFromIdList(LPCITEMIDLIST list, char* path, uint32_t capacity);

// Starts "runonce -r" from the system folder by its full path, never by a
// search that would take a program of that name from setup's own folder.
void StartRunOnce();
