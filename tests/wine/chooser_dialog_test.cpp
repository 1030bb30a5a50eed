// The directory chooser, opened by the Where page's Browse button in the
// real wizard: what OK, Cancel and a shortened path text leave in the
// install directory and the page's edit, and the re-layout of each opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "src/shell/libraries.h"
#include "src/shell/state.h"
#include "src/wizard/ids.h"
#include "src/wizard/wizard.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

using winui::WizardButton;

namespace {

const char kDefDir[] = "C:\\Program Files\\Demo";
const char kTyped[] = "D:\\Typed";

// Controls of the platform's classic open dialog.
const int kFileList = 1120;
const int kPathText = 1088;
const int kFolderList = 1121;

RECT ClientRectOf(HWND control, HWND dialog) {
  RECT box;
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
  return box;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT both;
  return IntersectRect(&both, &a, &b);
}

// Where the re-layout puts the buttons and the path text: the classic
// dialog's pixels in its font of 6 by 13 base units (on the older systems,
// at 96 DPI, exactly these), taken to the dialog's own base units, and the
// buttons clear of the folder list by two dialog units at the least.
struct Placement {
  int buttonsLeft, okTop, cancelTop, pathLeft, pathTop;
};

Placement Expected(HWND chooser) {
  RECT units = {0, 0, 4, 8};
  MapDialogRect(chooser, &units);
  const int across = units.right, down = units.bottom;
  const int clear = ClientRectOf(GetDlgItem(chooser, 1121), chooser).right + across / 2;
  return {std::max(MulDiv(180, across, 6), clear), MulDiv(60, down, 13), MulDiv(100, down, 13),
          MulDiv(20, across, 6), MulDiv(30, down, 13)};
}

// The wizard on its Where page, with the licence accepted before, and
// the process's current directory (where the chooser opens) holding two
// folders.
class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    // As setup does on its main thread before any window.
    ASSERT_TRUE(LoadCommonControls());
    licenseAccepted = 1;
    memset(&setupState, 0, sizeof setupState);
    setupState.instance = GetModuleHandleA(nullptr);
    strcpy(setupState.appName, "Demo");
    strcpy(setupState.caption, "Demo Setup");
    strcpy(setupState.installDir, kDefDir);
    dir_ = fixture::TestDir();
    CreateDirectoryA((dir_ + "\\Apps").c_str(), nullptr);
    CreateDirectoryA((dir_ + "\\Tools").c_str(), nullptr);
    GetCurrentDirectoryA(sizeof previousDir_, previousDir_);
    SetCurrentDirectoryA(dir_.c_str());
  }

  void TearDown() override {
    if (ui_ && !ui_->Join(0)) {
      if (IsWindow(chooser_)) winui::PressButton(chooser_, IDCANCEL);
      PostMessageA(sheet_, WM_COMMAND, IDCANCEL, 0);
    }
    ui_.reset();
    SetCurrentDirectoryA(previousDir_);
  }

  void OpenWherePage() {
    ui_ = std::make_unique<winui::UiThread>([] { return static_cast<long>(RunWizard(nullptr)); });
    sheet_ = winui::WaitForWindow(winui::Self(), winui::IsWizard);
    ASSERT_NE(sheet_, nullptr) << "no wizard shown";
    ASSERT_TRUE(winui::WaitUntil([&] { return winui::PressWizardButton(sheet_, WizardButton::kNext); }));
    ASSERT_TRUE(winui::WaitUntil([&] {
      page_ = winui::CurrentPage(sheet_);
      return page_ && winui::WindowText(page_) == "Where to install?";
    })) << "no Where page";
    edit_ = GetDlgItem(page_, IDC_INSTALL_DIR);
  }

  // Presses Browse and waits for the chooser's re-layout to end: it moves
  // the controls one by one on the dialog's thread and puts the focus in
  // the folder list last, so a moved OK alone may be a layout half done.
  void Browse() {
    winui::PressButton(page_, IDC_BROWSE);
    chooser_ = winui::WaitForDialog(winui::Self(), "Select directory");
    ASSERT_NE(chooser_, nullptr) << "no chooser shown";
    ASSERT_TRUE(winui::WaitUntil([&] {
      RECT ok = ClientRectOf(GetDlgItem(chooser_, IDOK), chooser_);
      const Placement want = Expected(chooser_);
      return ok.left == want.buttonsLeft && ok.top == want.okTop &&
             Focus() == GetDlgItem(chooser_, kFolderList);
    })) << "the chooser was not laid out";
  }

  // Opens a folder of the folder list, as a double click does, and waits
  // for the path text to show where the chooser went.
  std::string MoveTo(const std::string& item) {
    if (!winui::ChooseListItem(chooser_, kFolderList, item)) {
      std::string listed;
      for (const std::string& folder : winui::ListItems(chooser_, kFolderList)) listed += " " + folder;
      ADD_FAILURE() << item << " not listed; the folders are" << listed;
      return "";
    }
    std::string path;
    winui::WaitUntil([&] {
      path = winui::ControlText(chooser_, kPathText);
      return !path.empty();
    });
    return path;
  }

  void Close(int button) {
    winui::PressButton(chooser_, button);
    ASSERT_TRUE(winui::WaitUntil([&] { return !IsWindow(chooser_); })) << "the chooser stayed";
  }

  HWND Focus() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(sheet_, nullptr), &info);
    return info.hwndFocus;
  }

  std::string EditText() { return winui::WindowText(edit_); }

  std::string dir_;
  char previousDir_[MAX_PATH] = {};
  std::unique_ptr<winui::UiThread> ui_;
  HWND sheet_ = nullptr;
  HWND page_ = nullptr;
  HWND edit_ = nullptr;
  HWND chooser_ = nullptr;
};

TEST_F(Chooser, OkAtOnceKeepsTheInstallDirAndShowsItInTheEdit) {
  OpenWherePage();
  winui::SetControlText(page_, IDC_INSTALL_DIR, kTyped);
  Browse();
  // Opened blank: the user has not moved anywhere yet.
  EXPECT_EQ(winui::ControlText(chooser_, kPathText), "");
  Close(IDOK);
  EXPECT_STREQ(setupState.installDir, kDefDir);
  EXPECT_EQ(EditText(), kDefDir);
  EXPECT_EQ(Focus(), edit_);
}

TEST_F(Chooser, OkAfterMovingToAFolderTakesItsPath) {
  OpenWherePage();
  Browse();
  std::string shown = MoveTo("[Apps]");
  EXPECT_EQ(lstrcmpiA(shown.c_str(), (dir_ + "\\Apps").c_str()), 0) << shown;
  Close(IDOK);
  EXPECT_EQ(std::string(setupState.installDir), shown);
  EXPECT_EQ(EditText(), shown);
  EXPECT_EQ(Focus(), edit_);
  // Next keeps it.
  winui::PressWizardButton(sheet_, WizardButton::kNext);
  ASSERT_TRUE(winui::WaitUntil([&] { return winui::WindowText(winui::CurrentPage(sheet_)) == "Install"; }));
  EXPECT_EQ(std::string(setupState.installDir), shown);
}

TEST_F(Chooser, CancelChangesNothing) {
  OpenWherePage();
  winui::SetControlText(page_, IDC_INSTALL_DIR, kTyped);
  Browse();
  MoveTo("[Tools]");
  Close(IDCANCEL);
  EXPECT_STREQ(setupState.installDir, kDefDir);
  EXPECT_EQ(EditText(), kTyped);
  EXPECT_EQ(Focus(), edit_);
}

TEST_F(Chooser, PathTextShortenedWithDotsChangesNothing) {
  OpenWherePage();
  winui::SetControlText(page_, IDC_INSTALL_DIR, kTyped);
  Browse();
  std::string shown = MoveTo("[Apps]");
  // What the platform shows for a path too long for the text.
  std::string shortened = shown.substr(0, 3) + "...\\apps";
  winui::SetControlText(chooser_, kPathText, shortened);
  Close(IDOK);
  EXPECT_STREQ(setupState.installDir, kDefDir);
  EXPECT_EQ(EditText(), kDefDir);
}

TEST_F(Chooser, OkWithAnEmptyInstallDirLeavesTheEditAlone) {
  setupState.installDir[0] = 0;
  OpenWherePage();
  winui::SetControlText(page_, IDC_INSTALL_DIR, kTyped);
  Browse();
  Close(IDOK);
  EXPECT_STREQ(setupState.installDir, "");
  EXPECT_EQ(EditText(), kTyped);
  EXPECT_EQ(Focus(), edit_);
}

TEST_F(Chooser, EachOpeningShowsOnlyTheFolderPartUsably) {
  OpenWherePage();
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    Browse();
    RECT client;
    GetClientRect(chooser_, &client);
    // The file part is scrolled out to the left.
    EXPECT_LE(ClientRectOf(GetDlgItem(chooser_, kFileList), chooser_).right, 0);
    const Placement want = Expected(chooser_);
    RECT cancel = ClientRectOf(GetDlgItem(chooser_, IDCANCEL), chooser_);
    EXPECT_EQ(cancel.left, want.buttonsLeft);
    EXPECT_EQ(cancel.top, want.cancelTop);
    RECT path = ClientRectOf(GetDlgItem(chooser_, kPathText), chooser_);
    EXPECT_EQ(path.left, want.pathLeft);
    EXPECT_EQ(path.top, want.pathTop);
    EXPECT_EQ(Focus(), GetDlgItem(chooser_, kFolderList));

    // The folder part stays usable: folder list, drives and both buttons
    // in view, and the buttons off the list, its border too.
    HWND folders = GetDlgItem(chooser_, kFolderList);
    RECT ok = ClientRectOf(GetDlgItem(chooser_, IDOK), chooser_);
    for (int id : {kFolderList, 1137, IDOK, IDCANCEL}) {
      EXPECT_TRUE(Inside(ClientRectOf(GetDlgItem(chooser_, id), chooser_), client)) << id;
    }
    EXPECT_FALSE(Overlap(ok, ClientRectOf(folders, chooser_)));
    EXPECT_FALSE(Overlap(cancel, ClientRectOf(folders, chooser_)));
    Close(IDCANCEL);
  }
}

}  // namespace
