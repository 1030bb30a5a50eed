// The licence dialog on its own: the text as stored, the keyboard, the only
// two ways out, and the failures that end setup.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "src/shell/state.h"
#include "src/wizard/ids.h"
#include "src/wizard/license.h"
#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

namespace {

const char kCaption[] = "Software License Agreement";

// Lets the dialog's thread handle what was posted to it: each round trip
// ends with the thread back in its message loop, so messages that the
// handling posts in turn are handled by the next.
void Settle(HWND window) {
  for (int round = 0; round < 4; ++round) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, winui::kPatience, &ignored);
  }
}

class LicenseDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&setupState, 0, sizeof setupState);
    setupState.instance = GetModuleHandleA(nullptr);
    path_ = fixture::TestDir() + "\\License.txt";
    ASSERT_LT(path_.size(), kTextCapacity);
    strcpy(setupState.licensePath, path_.c_str());
  }

  void TearDown() override {
    if (ui_ && !ui_->Join(0) && IsWindow(dialog_)) winui::PressButton(dialog_, IDC_EXIT_SETUP);
  }

  // Opens the dialog as the licence gate does, on a UI thread.
  void Open() {
    ui_ = std::make_unique<winui::UiThread>([] {
      return static_cast<long>(DialogBoxParamA(setupState.instance, MAKEINTRESOURCEA(DLG_LICENSE),
                                               nullptr, LicenseDialogProc, 0));
    });
  }

  void OpenAndWait() {
    Open();
    dialog_ = winui::WaitForDialog(winui::Self(), kCaption);
    ASSERT_NE(dialog_, nullptr) << "no licence dialog";
    Settle(dialog_);
  }

  HWND Focus() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info);
    return info.hwndFocus;
  }

  long Result() {
    EXPECT_TRUE(ui_->Join()) << "the dialog did not end";
    return ui_->result();
  }

  std::string path_;
  std::unique_ptr<winui::UiThread> ui_;
  HWND dialog_ = nullptr;
};

TEST_F(LicenseDialog, ShowsTheTextAsStoredWithTheFocusInItAndPageDownScrolls) {
  std::string text = "Terms\r\n\r\n";
  for (int line = 1; line <= 200; ++line) text += "Clause " + std::to_string(line) + ".\r\n";
  text += "Last line\twithout its line end \xE9";
  fixture::WriteBytes(path_, text);
  OpenAndWait();
  HWND edit = GetDlgItem(dialog_, IDC_LICENSE_TEXT);
  EXPECT_EQ(winui::WindowText(edit), text);
  ASSERT_TRUE(winui::WaitUntil([&] { return Focus() == edit; }))
      << "the focus is not in the licence text";
  EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & ES_READONLY);

  // No click first: PAGE DOWN, typed where the focus is, scrolls the text.
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  PostMessageA(edit, WM_KEYDOWN, VK_NEXT, 0);
  PostMessageA(edit, WM_KEYUP, VK_NEXT, 0);
  EXPECT_TRUE(winui::WaitUntil([&] { return SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0) > 0; }))
      << "PAGE DOWN did not scroll";

  // Typing changes nothing.
  PostMessageA(edit, WM_CHAR, 'x', 0);
  Settle(dialog_);
  EXPECT_EQ(winui::WindowText(edit), text);

  winui::PressButton(dialog_, IDC_ACCEPT);
  EXPECT_EQ(Result(), IDC_ACCEPT);
  EXPECT_FALSE(ui_->quitPending());
}

TEST_F(LicenseDialog, OnlyAcceptAndExitSetupEndIt) {
  for (int button : {IDC_ACCEPT, IDC_EXIT_SETUP}) {
    SCOPED_TRACE(button);
    // An empty licence works like any other.
    fixture::WriteBytes(path_, "");
    OpenAndWait();
    EXPECT_EQ(winui::ControlText(dialog_, IDC_LICENSE_TEXT), "");

    // Enter and Escape as typed in the text, and the close box.
    HWND edit = GetDlgItem(dialog_, IDC_LICENSE_TEXT);
    ASSERT_TRUE(winui::WaitUntil([&] { return Focus() == edit; }));
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    Settle(dialog_);
    EXPECT_FALSE(ui_->Join(0)) << "the dialog ended";
    EXPECT_TRUE(IsWindowVisible(dialog_));

    winui::PressButton(dialog_, button);
    EXPECT_EQ(Result(), button);
    EXPECT_FALSE(ui_->quitPending());
    ui_.reset();
  }
}

struct Failure {
  const char* what;
  const char* text;
  const char* caption;
};

class LicenseFailure : public LicenseDialog, public ::testing::WithParamInterface<Failure> {};

const char kPipe[] = "\\\\.\\pipe\\vltest-license";
// A standard sysfs attribute whose size is known but whose reading fails
// with an I/O error on devices without runtime power management.
const char kUnreadable[] = "Z:\\sys\\devices\\system\\cpu\\power\\autosuspend_delay_ms";

TEST_P(LicenseFailure, IsReportedAndEndsTheDialogAsARefusalWithTheQuitRequest) {
  const Failure& failure = GetParam();
  const std::string what = failure.what;
  HANDLE keep = INVALID_HANDLE_VALUE;
  if (what == "huge") {
    // More than a 32-bit system's address space can give. The file is
    // sparse and takes no room on disk.
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 3500LL * 1024 * 1024;
    SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
  } else if (what == "unreadable") {
    if (GetFileAttributesA(kUnreadable) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "no file here whose reading fails";
    }
    strcpy(setupState.licensePath, kUnreadable);
  } else if (what == "sizeless") {
    // A pipe opens like a file but has no size; nothing is ever written to
    // it, so a read would wait for ever.
    keep = CreateNamedPipeA(kPipe, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0,
                            nullptr);
    ASSERT_NE(keep, INVALID_HANDLE_VALUE);
    strcpy(setupState.licensePath, kPipe);
  }
  Open();
  HWND box = winui::WaitForDialog(winui::Self(), failure.caption);
  ASSERT_NE(box, nullptr) << "no message shown";
  EXPECT_EQ(winui::MessageText(box), failure.text);
  HWND owner = GetWindow(box, GW_OWNER);
  EXPECT_EQ(winui::WindowText(owner), kCaption) << "the box is not owned by the licence dialog";
  winui::PressButton(box, IDOK);
  long result = Result();
  EXPECT_NE(result, IDC_ACCEPT);
  EXPECT_NE(result, IDC_EXIT_SETUP);
  EXPECT_TRUE(ui_->quitPending());
  EXPECT_EQ(ui_->quitCode(), 0);
  if (keep != INVALID_HANDLE_VALUE) CloseHandle(keep);
}

INSTANTIATE_TEST_SUITE_P(Cases, LicenseFailure,
                         ::testing::Values(Failure{"missing", "Error accessing License.txt",
                                                   "Setup Error"},
                                           Failure{"huge", "Can't get memory", "Setup Error"},
                                           Failure{"unreadable", "Setup Error", "File Error"},
                                           Failure{"sizeless", "Setup Error", "File Error"}),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
