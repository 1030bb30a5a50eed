// Resource and control numbers, shared by the resource script and the code.
#pragma once

// Dialog templates.
#define DLG_FINISH_PAGE 101
#define DLG_WELCOME_PAGE 102
#define DLG_LICENSE 104
#define DLG_WHERE_PAGE 107
#define DLG_PROGRESS 110

// The program's icon: backdrop class, pages and licence dialog.
#define ICON_SETUP 300

// Pages.
#define IDC_PAGE_ICON 300
#define IDC_HEADLINE 1003
#define IDC_DETAIL 1004
#define IDC_BROWSE 1007
#define IDC_INSTALL_DIR 1024

// Licence dialog.
#define IDC_ACCEPT 101
#define IDC_EXIT_SETUP 102
#define IDC_LICENSE_TEXT 1010
#define IDC_LICENSE_QUESTION 1011
#define IDC_LICENSE_WARNING 1012
#define IDC_LICENSE_INTRO 1013
#define IDC_LICENSE_HINT 1014

// Progress window.
#define IDC_PROGRESS_FILE 1030
#define IDC_PROGRESS_BAR 1031
