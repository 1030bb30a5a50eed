// The setup wizard: Welcome, Where and Finish pages in the platform's
// property sheet, with the licence gate on the way out of the Welcome page.
#pragma once

#include <windows.h>
#include <prsht.h>

// Set once the licence dialog returned Accept; never cleared, so the licence
// is shown at most once per run.
extern int licenseAccepted;

// Runs the wizard modally over parent. Nonzero when the user pressed Finish
// (the licence then was accepted and installDir holds the chosen
// directory); zero after Cancel, a refused licence or a sheet that could
// not be shown. After a refusal the quit request is pending.
int RunWizard(HWND parent);

// Fills one page record in the platform's first, 40-byte (on 32 bits) form.
void FillPageRecord(PROPSHEETPAGEA_V1* page, int templateId, const char* title,
                    DLGPROC procedure);

// Checks installDir as the Where page checks a typed directory (a full path
// that fits, can be made and written to, with room on its disk for the
// files); a refusal is told over owner and noted as the exit code. 1 when
// the directory may take the installation.
int AcceptInstallDir(HWND owner);

INT_PTR CALLBACK WelcomePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK WherePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinishPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
