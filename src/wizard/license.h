// The licence dialog (template 104): the licence text in a read-only edit,
// Accept (101) or Exit Setup (102).
#pragma once

#include <windows.h>

// The dialog's result when it could not show the licence: neither Accept
// nor Exit Setup, taken as a refusal.
const int kLicenseUnavailable = 0;

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
