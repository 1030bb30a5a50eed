// The one layer between setup's texts and the platform. Inside, setup
// keeps its texts as UTF-8 on the NT family and as the code page's bytes
// on Windows 95, 98 and ME; each call here takes the wide form of the
// platform call on the former (converting on the way in and out) and the
// ANSI form, with the bytes as given, on the latter. A path converts into
// MAX_PATH units: one of more than 259 characters fails as too long.
// A capacity counts units, as the ANSI calls' count bytes (src/base/crt.h):
// the buffer behind it holds TextRoom(capacity) bytes, and a length
// returned counts units too.
#pragma once

#include <windows.h>

#include <stdint.h>

// Set at the start of the process: the system has the wide calls.
extern int wideCalls;
void ChooseTextCalls();

// The wide form of text into out (capacity units); 0 when it does not
// decode or fit. The code page's bytes where there are no wide calls.
int Widen(const char* text, WCHAR* out, uint32_t capacity);
// Setup's own form of wide text into out (capacity bytes); 0 when it does
// not fit, or holds a lone surrogate.
int Narrow(const WCHAR* text, char* out, uint32_t capacity);
// Text of the code page (a maker's ANSI name, a script without a mark)
// in setup's own form into out (capacity units); 0 when it does not fit.
int FromCodePage(const char* text, uint32_t length, char* out, uint32_t capacity);

HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
BOOL DeletePath(const char* path);
BOOL MakeFolder(const char* path);
BOOL RemoveFolder(const char* path);
DWORD AttributesOf(const char* path);
BOOL SetAttributesOf(const char* path, DWORD attributes);
BOOL MovePath(const char* from, const char* to, DWORD flags);
DWORD ModulePath(HMODULE module, char* path, DWORD capacity);
UINT WindowsFolder(char* path, UINT capacity);
UINT SystemFolder(char* path, UINT capacity);
DWORD TempFolder(DWORD capacity, char* path);
DWORD CurrentFolder(DWORD capacity, char* path);
BOOL SetCurrentFolder(const char* path);
// The command line after the program's own name and the blanks after it.
char* CommandLineTail();
int CompareNoCase(const char* a, const char* b);

// A text value into out, the empty text where the key is missing.
DWORD ProfileText(const char* section, const char* key, char* out, DWORD capacity,
                  const char* file);
UINT ProfileInt(const char* section, const char* key, int fallback, const char* file);
BOOL WriteProfileText(const char* section, const char* key, const char* value, const char* file);

LONG KeyCreate(HKEY hive, const char* path, HKEY* key);
LONG KeyOpen(HKEY hive, const char* path, REGSAM access, HKEY* key);
LONG KeyDelete(HKEY key, const char* path);
LONG ValueSetText(HKEY key, const char* name, const char* text);
LONG ValueSetNumber(HKEY key, const char* name, DWORD number);
LONG ValueDelete(HKEY key, const char* name);
// A text value into out (capacity units, one short read at most).
LONG ValueText(HKEY key, const char* name, char* out, DWORD capacity);

int ShowMessage(HWND owner, const char* text, const char* caption, UINT flags);
BOOL SetWindowTextOf(HWND window, const char* text);
BOOL SetItemText(HWND dialog, int item, const char* text);
UINT ItemText(HWND dialog, int item, char* out, int capacity);
int DrawTextIn(HDC dc, const char* text, RECT* rect, UINT format);

// The licence's length bytes, as stored, into a dialog's control: UTF-8
// after its byte-order mark, else the code page's text.
BOOL SetItemFileText(HWND dialog, int item, const char* text, uint32_t length);

// A script's size bytes as setup reads them: each line's key (up to its
// first '=') in the code page's bytes, as setup forms keys, the rest in
// setup's own form, from UTF-16 after a byte-order mark or from the code
// page's text, in a block
// of its own (GlobalFree), with its length in *length and whether the
// file is UTF-16 in *wideFile. 0 when it cannot be held or does not
// decode; the bytes themselves where there are no wide calls (the block
// is then text).
char* ScriptTextOf(char* text, uint32_t size, uint32_t* length, int* wideFile);
// The line key=value (the key the code page's bytes, as setup forms it;
// the value setup's own text) as a script of that form holds it, into
// out (capacity bytes): its length in bytes, or 0 when it does not
// convert whole (a character the code page cannot hold). Wide calls only.
uint32_t ScriptFormOf(const char* key, const char* value, int wideFile, char* out,
                      uint32_t capacity);

// Whether the code page holds every character of text: a script without
// a mark, which the profile functions write in the code page, keeps it.
int CodePageHolds(const char* text);

// A new empty file in dir, its path into probe (TextRoom(MAX_PATH) bytes).
UINT TempFileIn(const char* dir, char* probe);
BOOL FreeSpaceOf(const char* path, ULARGE_INTEGER* room);

// Windows and dialogs of setup's own: Unicode windows where the system
// has wide calls, so that their titles and texts keep every character.
LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ATOM RegisterWindowClass(const WNDCLASSA* windowClass);
HWND MakeTopWindow(const char* className, const char* title, DWORD style, int width, int height,
                   HINSTANCE instance);
HWND MakeDialog(HINSTANCE instance, int id, HWND owner, DLGPROC procedure);
INT_PTR RunDialog(HINSTANCE instance, int id, HWND owner, DLGPROC procedure);
