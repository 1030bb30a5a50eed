// Message boxes, windows, dialogs and their texts.
#include "src/platform/wide.h"

#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/base/utf8.h"
#include "src/platform/wide_call.h"

// A text that does not convert is shown as the code page's text, which it
// then is.
int ShowMessage(HWND owner, const char* text, const char* caption, UINT flags) {
  WCHAR wideText[kWideText], wideCaption[kWideValue];
  // Both texts must convert before the wide call is used; if either fails, both go to the ANSI
  // call as given.
  if (wideCalls && Widen(text, wideText, kWideText) && Widen(caption, wideCaption, kWideValue)) {
    return MessageBoxW(owner, wideText, wideCaption, flags);
  }
  return MessageBoxA(owner, text, caption, flags);
}

BOOL SetWindowTextOf(HWND window, const char* text) {
  WCHAR wide[kWideText];
  if (wideCalls && Widen(text, wide, kWideText)) return SetWindowTextW(window, wide);
  return SetWindowTextA(window, text);
}

BOOL SetItemText(HWND dialog, int item, const char* text) {
  return SetWindowTextOf(GetDlgItem(dialog, item), text);
}

UINT ItemText(HWND dialog, int item, char* out, int capacity) {
  if (!wideCalls) return GetDlgItemTextA(dialog, item, out, capacity);
  WCHAR wide[kWideText];
  // The limit counts characters including the terminator, so n is at most one less and the write
  // below stays inside wide.
  UINT n = GetDlgItemTextW(dialog, item, wide, capacity < (int)kWideText ? capacity : kWideText);
  wide[n] = 0;
  // A text cut within a surrogate pair loses its half.
  while (!Narrow(wide, out, TextRoom(capacity)) && n) wide[--n] = 0;
  // The count is in UTF-16 units, not bytes of out: a lone "é" returns 1 though it fills two
  // bytes.
  return n;
}

int DrawTextIn(HDC dc, const char* text, RECT* rect, UINT format) {
  WCHAR wide[kWideValue];
  if (wideCalls && Widen(text, wide, kWideValue)) return DrawTextW(dc, wide, -1, rect, format);
  return DrawTextA(dc, text, -1, rect, format);
}

// Shows a file's text, read as UTF-8 if it opens with the byte order mark and as the code page
// otherwise. The text must also end in a NUL, because the ANSI calls ignore length.
BOOL SetItemFileText(HWND dialog, int item, const char* text, uint32_t length) {
  if (!wideCalls) return SetDlgItemTextA(dialog, item, text);
  // One unit per byte is enough, as neither encoding yields more units than it has bytes; the
  // extra one is for the terminator.
  WCHAR* wide = (WCHAR*)GlobalAlloc(GMEM_FIXED, (length + 1) * sizeof(WCHAR));
  if (!wide) return SetDlgItemTextA(dialog, item, text);
  const uint8_t* bytes = (const uint8_t*)text;
  int32_t n = -1;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    n = Utf8ToUtf16(bytes + 3, length - 3, (uint16_t*)wide, length + 1);
  }
  // Still negative without a mark, or when the bytes after it are not valid UTF-8.
  if (n < 0) {
    // A counted conversion adds no terminator, hence the line below. Zero length is kept from the
    // call, which rejects it; a failed call also gives 0 and shows an empty text.
    n = length ? MultiByteToWideChar(CP_ACP, 0, text, (int)length, wide, (int)length) : 0;
    wide[n] = 0;
  }
  BOOL shown = SetDlgItemTextW(dialog, item, wide);
  GlobalFree(wide);
  return shown;
}
// Must follow the same switch as RegisterWindowClass: a window of a wide class receives its text
// messages in UTF-16, which the ANSI procedure would misread.
LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return wideCalls ? DefWindowProcW(window, message, wParam, lParam)
                   : DefWindowProcA(window, message, wParam, lParam);
}

ATOM RegisterWindowClass(const WNDCLASSA* windowClass) {
  if (!wideCalls) return RegisterClassA(windowClass);
  // The same record but for the name, which the system copies.
  WNDCLASSW wide;
  // The two records differ only in the character type of their string pointers. The menu name is
  // carried over unconverted, so it must be null or a resource number.
  MemCopy(&wide, windowClass, sizeof wide);
  WCHAR name[64];
  if (!Widen(windowClass->lpszClassName, name, 64)) return 0;
  wide.lpszClassName = name;
  return RegisterClassW(&wide);
}

HWND MakeTopWindow(const char* className, const char* title, DWORD style, int width, int height,
                   HINSTANCE instance) {
  if (!wideCalls) {
    return CreateWindowExA(0, className, title, style, 0, 0, width, height, 0, 0, instance, 0);
  }
  WCHAR wideClass[64], wideTitle[kWideValue];
  if (!Widen(className, wideClass, 64) || !Widen(title, wideTitle, kWideValue)) return 0;
  return CreateWindowExW(0, wideClass, wideTitle, style, 0, 0, width, height, 0, 0, instance, 0);
}

// Returns at once with a modeless dialog, whose messages the caller's loop must dispatch.
HWND MakeDialog(HINSTANCE instance, int id, HWND owner, DLGPROC procedure) {
  return wideCalls ? CreateDialogParamW(instance, MAKEINTRESOURCEW(id), owner, procedure, 0)
                   : CreateDialogParamA(instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
}

// Returns only when the dialog ends, with the value given to EndDialog.
INT_PTR RunDialog(HINSTANCE instance, int id, HWND owner, DLGPROC procedure) {
  return wideCalls ? DialogBoxParamW(instance, MAKEINTRESOURCEW(id), owner, procedure, 0)
                   : DialogBoxParamA(instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
}
