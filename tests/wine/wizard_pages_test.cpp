// The wizard through the real property sheet: the licence gate, the texts
// of the pages, what the Where page stores, and how the wizard ends.
#include <gtest/gtest.h>

#include <cstdio>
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
const char kWelcomePage[] = "Welcome to Setup";
const char kWherePage[] = "Where to install?";
const char kFinishPage[] = "Install";
const char kLicenseDialog[] = "Software License Agreement";

void Put(char* field, size_t capacity, const std::string& text) {
  ASSERT_LT(text.size(), capacity);
  memcpy(field, text.c_str(), text.size() + 1);
}

// The setup state as the install sequence leaves it for the wizard, with
// the product name Demo, and the wizard run on a UI thread of its own.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    // As setup does on its main thread before any window.
    ASSERT_TRUE(LoadCommonControls());
    licenseAccepted = 0;
    memset(&setupState, 0, sizeof setupState);
    setupState.instance = GetModuleHandleA(nullptr);
    Put(setupState.appName, kTextCapacity, "Demo");
    Put(setupState.caption, kTextCapacity, "Demo Setup");
    Put(setupState.defaultDir, kTextCapacity, kDefDir);
    Put(setupState.installDir, kDirCapacity, kDefDir);
    licensePath_ = fixture::TestDir() + "\\License.txt";
    fixture::WriteBytes(licensePath_, fixture::kLicense);
    Put(setupState.licensePath, kTextCapacity, licensePath_);
  }

  void TearDown() override {
    // A failed test may leave the sheet open; end it so the thread ends.
    if (ui_ && !ui_->Join(0) && IsWindow(sheet_)) PostMessageA(sheet_, WM_COMMAND, IDCANCEL, 0);
  }

  // Starts the wizard and waits for its Welcome page.
  void Open() {
    ui_ = std::make_unique<winui::UiThread>([] { return static_cast<long>(RunWizard(nullptr)); });
    sheet_ = winui::WaitForWindow(winui::Self(), winui::IsWizard);
    ASSERT_NE(sheet_, nullptr) << "no wizard shown";
    AwaitPage(kWelcomePage);
  }

  // Waits until the page with the given template caption is the current
  // one and its wizard buttons are set.
  void AwaitPage(const std::string& caption) {
    bool shown = winui::WaitUntil([&] {
      page_ = winui::CurrentPage(sheet_);
      return page_ && winui::WindowText(page_) == caption;
    });
    ASSERT_TRUE(shown) << "page \"" << caption << "\" not shown; current: \""
                       << winui::WindowText(winui::CurrentPage(sheet_)) << "\"";
  }

  void Press(WizardButton button) {
    // The page posts its buttons on activation; wait for them to settle.
    bool pressed = winui::WaitUntil([&] { return winui::PressWizardButton(sheet_, button); });
    ASSERT_TRUE(pressed) << winui::WizardButtonName(button) << " is not available";
  }

  // Whether the sheet's button is there to press.
  bool Offers(WizardButton button) {
    int id = button == WizardButton::kBack ? 0x3023 : button == WizardButton::kNext ? 0x3024 : 0x3025;
    HWND control = GetDlgItem(sheet_, id);
    return control && IsWindowVisible(control) && IsWindowEnabled(control);
  }

  // Waits for the wizard to offer exactly these buttons: the page posts
  // them as it is shown.
  bool Offers(bool back, bool next, bool finish) {
    return winui::WaitUntil([&] {
      return Offers(WizardButton::kBack) == back && Offers(WizardButton::kNext) == next &&
             Offers(WizardButton::kFinish) == finish;
    });
  }

  HWND AwaitLicense() { return winui::WaitForDialog(winui::Self(), kLicenseDialog); }

  // Next on the Welcome page, Accept in the licence dialog, Where page.
  void AcceptLicense() {
    Press(WizardButton::kNext);
    HWND license = AwaitLicense();
    ASSERT_NE(license, nullptr) << "no licence dialog";
    winui::PressButton(license, IDC_ACCEPT);
    AwaitPage(kWherePage);
  }

  // Waits for the wizard to end and returns RunWizard's result.
  long Result() {
    EXPECT_TRUE(ui_->Join()) << "the wizard did not end";
    return ui_->result();
  }

  std::string licensePath_;
  std::unique_ptr<winui::UiThread> ui_;
  HWND sheet_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(Wizard, CancelOnWelcomeEndsWithZeroWithoutTheLicence) {
  Open();
  EXPECT_TRUE(Offers(false, true, false)) << "Welcome page: Next alone";
  Press(WizardButton::kCancel);
  // The licence dialog is modal: had it been shown, the wizard could not
  // end without an answer to it.
  EXPECT_EQ(Result(), 0);
  EXPECT_FALSE(ui_->quitPending());
  EXPECT_EQ(licenseAccepted, 0);
}

TEST_F(Wizard, LicenceIsShownOnceThenBackAndNextSkipIt) {
  Open();
  AcceptLicense();
  EXPECT_EQ(licenseAccepted, 1);
  EXPECT_TRUE(Offers(true, true, false)) << "Where page: Back and Next";
  Press(WizardButton::kBack);
  AwaitPage(kWelcomePage);
  Press(WizardButton::kNext);
  // Straight to the Where page: a second licence dialog would hold it back.
  AwaitPage(kWherePage);
  Press(WizardButton::kCancel);
  EXPECT_EQ(Result(), 0);
  EXPECT_FALSE(ui_->quitPending());
}

TEST_F(Wizard, ExitSetupEndsWithZeroAndLeavesTheQuitRequest) {
  Open();
  Press(WizardButton::kNext);
  HWND license = AwaitLicense();
  ASSERT_NE(license, nullptr);
  winui::PressButton(license, IDC_EXIT_SETUP);
  EXPECT_EQ(Result(), 0);
  EXPECT_TRUE(ui_->quitPending()) << "the quit request was lost";
  EXPECT_EQ(ui_->quitCode(), 0);
  EXPECT_EQ(licenseAccepted, 0);
}

TEST_F(Wizard, MissingLicenceIsReportedAndEndsWithZeroAndTheQuitRequest) {
  DeleteFileA(licensePath_.c_str());
  Open();
  Press(WizardButton::kNext);
  HWND box = winui::WaitForDialog(winui::Self(), "Setup Error");
  ASSERT_NE(box, nullptr) << "no message shown";
  EXPECT_EQ(winui::MessageText(box), "Error accessing License.txt");
  winui::PressButton(box, IDOK);
  EXPECT_EQ(Result(), 0);
  EXPECT_TRUE(ui_->quitPending());
  EXPECT_EQ(ui_->quitCode(), 0);
}

TEST_F(Wizard, WelcomeAndFinishTextsForDemoAndTheCaptionExtendedOnce) {
  Open();
  EXPECT_EQ(winui::ControlText(page_, IDC_HEADLINE),
            "Welcome to Demo Setup\n\nThis Setup program will install Demo on your computer.");
  EXPECT_EQ(winui::ControlText(page_, IDC_DETAIL),
            "To install Demo on your computer now, click Next or press Enter.\n\n"
            "To exit Setup without installing Demo, click Cancel at any time.");
  AcceptLicense();
  const char kReady[] = "Demo Setup is ready to finish the installation.";
  const char kFinishDetail[] =
      "To install Demo on your computer now, click Finish or press Enter.\n\n"
      "To exit Setup without installing, click Cancel.";
  for (int visit = 1; visit <= 2; ++visit) {
    Press(WizardButton::kNext);
    AwaitPage(kFinishPage);
    EXPECT_EQ(winui::ControlText(page_, IDC_HEADLINE), kReady) << "visit " << visit;
    EXPECT_EQ(winui::ControlText(page_, IDC_DETAIL), kFinishDetail) << "visit " << visit;
    EXPECT_STREQ(setupState.caption, kReady) << "visit " << visit;
    EXPECT_TRUE(Offers(true, false, true)) << "Finish page: Back and Finish";
    if (visit == 1) {
      Press(WizardButton::kBack);
      AwaitPage(kWherePage);
    }
  }
  Press(WizardButton::kFinish);
  EXPECT_NE(Result(), 0);
  EXPECT_FALSE(ui_->quitPending());
  EXPECT_STREQ(setupState.installDir, kDefDir);
}

TEST_F(Wizard, WherePageStoresItsTextOnlyOnNext) {
  Open();
  AcceptLicense();
  EXPECT_EQ(winui::ControlText(page_, IDC_INSTALL_DIR), kDefDir);

  // Typing abandoned with Back is gone when the page comes back.
  winui::SetControlText(page_, IDC_INSTALL_DIR, "D:\\Elsewhere");
  Press(WizardButton::kBack);
  AwaitPage(kWelcomePage);
  EXPECT_STREQ(setupState.installDir, kDefDir);
  Press(WizardButton::kNext);
  AwaitPage(kWherePage);
  EXPECT_EQ(winui::ControlText(page_, IDC_INSTALL_DIR), kDefDir);

  // Next refuses a text that cannot be the install directory over the page,
  // which keeps it for correction.
  std::string typed = "D:\\" + std::string(297, 'x');
  winui::SetControlText(page_, IDC_INSTALL_DIR, typed);
  Press(WizardButton::kNext);
  HWND box = winui::WaitForDialog(winui::Self(), "Setup Error");
  ASSERT_NE(box, nullptr) << "no refusal shown";
  EXPECT_EQ(winui::MessageText(box), "The install directory path is too long.");
  winui::PressButton(box, IDOK);
  AwaitPage(kWherePage);
  EXPECT_EQ(winui::ControlText(page_, IDC_INSTALL_DIR), typed);

  // Forward slashes are stored as the backslashes they stand for; the
  // folders made to prove the path are gone again.
  winui::SetControlText(page_, IDC_INSTALL_DIR, "D:/Elsewhere/Demo");
  Press(WizardButton::kNext);
  AwaitPage(kFinishPage);
  EXPECT_STREQ(setupState.installDir, "D:\\Elsewhere\\Demo");
  EXPECT_FALSE(fixture::Exists("D:\\Elsewhere"));
  Press(WizardButton::kBack);
  AwaitPage(kWherePage);
  EXPECT_EQ(winui::ControlText(page_, IDC_INSTALL_DIR), "D:\\Elsewhere\\Demo");
  Press(WizardButton::kNext);
  AwaitPage(kFinishPage);
  Press(WizardButton::kFinish);
  EXPECT_NE(Result(), 0);
  EXPECT_STREQ(setupState.installDir, "D:\\Elsewhere\\Demo");
}

}  // namespace
