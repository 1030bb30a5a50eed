// The install directory is proven on the Where page, when the user presses
// Next: a directory that cannot take the installation is refused there,
// over the page, which stays open with the text for correction.
//
// Drives this program needs (scripts/wine-test maps them from outside
// Wine): M: names a folder that does not exist, R: a read-only mount that
// holds the empty folder "existing".
#include <gtest/gtest.h>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;

namespace {

// The program group goes inside the Windows directory here, where the
// checks of its logs and leftovers look for it.
::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kTooLong[] = "The install directory path is too long.";
const char kNotFull[] = "The install directory must be a full path.";
const char kCannot[] = "The install directory cannot be created or written to.";
const char kWherePage[] = "Where to install?";

// A product of one payload file whose DefDir is dir\t.
std::string WriteSetupIn(const std::string& dir, const std::string& name) {
  return bad::WriteProductSetup(
      dir,
      bad::Script(name, dir + "\\t", "1", "[Links]\r\nlinka=app.exe\r\nlinkfilea=App.LNK\r\n"),
      {{"app.exe", "MZ app"}});
}

// Types text on the Where page and presses Next; returns the message shown
// over the page (after pressing OK on it), or "" when the wizard moved on.
std::string TypeAndNext(flow::Run& run, HWND wizard, const std::string& text) {
  HWND where = winui::CurrentPage(wizard);
  winui::SetControlText(where, 1024, text);
  if (!flow::Press(wizard, winui::WizardButton::kNext)) return "";
  HWND box = nullptr;
  winui::WaitUntil([&] {
    box = winui::WaitForDialog(run.process, "Setup Error", 100);
    return box || winui::WindowText(winui::CurrentPage(wizard)) != kWherePage;
  });
  if (!box) return "";
  EXPECT_EQ(GetWindow(box, GW_OWNER), wizard) << "the message belongs over the page";
  std::string message = winui::MessageText(box);
  winui::PressButton(box, IDOK);
  winui::WaitUntil([&] { return !IsWindow(box); });
  return message;
}

struct RefusedCase {
  const char* label;
  // The text typed, from the test's folder; may put something in the way.
  std::string (*typed)(const std::string& dir);
  const char* message;
  // A drive the case needs; the case is skipped when it is not mapped.
  const char* needs = nullptr;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class RefusedDirectory : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDirectory, IsReportedOverTheWherePageWhichStaysForCorrection) {
  const RefusedCase& c = GetParam();
  if (c.needs && !Exists(c.needs)) {
    GTEST_SKIP() << c.needs << " is not mapped: mounting was refused";
  }
  const std::string dir = TestDir();
  const std::string typed = c.typed(dir);
  flow::Run run = flow::StartSetup(WriteSetupIn(dir, "Where"));
  flow::AnswerQuestion(run, "Where Setup", true);
  HWND wizard = flow::WaitForWizard(run);
  ASSERT_NE(wizard, nullptr);
  ASSERT_NE(flow::WalkToWherePage(run, wizard), nullptr);

  EXPECT_EQ(TypeAndNext(run, wizard, typed), c.message);
  HWND where = winui::CurrentPage(wizard);
  EXPECT_EQ(winui::WindowText(where), kWherePage);
  EXPECT_EQ(winui::ControlText(where, 1024), typed);
  // The proof leaves nothing: no folder on the way to the typed path.
  EXPECT_FALSE(Exists(dir + "\\new"));

  flow::Press(wizard, winui::WizardButton::kCancel);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
  EXPECT_FALSE(Exists(dir + "\\License.txt"));
  EXPECT_FALSE(Exists(dir + "\\t"));
  EXPECT_FALSE(Exists(bad::GroupFolder("Where")));
}

// Lengths count from C:\vltest\<test name>.
std::string OfLength(const std::string& dir, size_t length) {
  return dir + "\\new\\" + std::string(length - dir.size() - 5, 'x');
}

// dir\blocker is a file.
std::string Blocker(const std::string& dir) {
  WriteBytes(dir + "\\blocker", "a file");
  return dir + "\\blocker";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDirectory,
    ::testing::Values(
        RefusedCase{"243 characters", [](const std::string& d) { return OfLength(d, 243); },
                    kTooLong},
        // Next takes the edit's first 259 characters.
        RefusedCase{"300 characters", [](const std::string& d) { return OfLength(d, 300); },
                    kTooLong},
        RefusedCase{"empty", [](const std::string&) { return std::string(); }, kNotFull},
        RefusedCase{"relative", [](const std::string&) { return std::string("new\\dir"); },
                    kNotFull},
        RefusedCase{"rooted without a drive",
                    [](const std::string&) { return std::string("\\vltest\\new"); }, kNotFull},
        RefusedCase{"a drive mapped to a missing folder",
                    [](const std::string&) { return std::string("M:\\Product"); }, kCannot},
        RefusedCase{"a new folder on a read-only medium",
                    [](const std::string&) { return std::string("R:\\Product\\Sub"); }, kCannot,
                    "R:\\existing"},
        RefusedCase{"an existing folder on a read-only medium",
                    [](const std::string&) { return std::string("R:\\existing"); }, kCannot,
                    "R:\\existing"},
        RefusedCase{"a file in the way",
                    [](const std::string& d) { return Blocker(d) + "\\Product"; }, kCannot},
        RefusedCase{"a file at the path",
                    [](const std::string& d) { return Blocker(d); }, kCannot}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::to_string(info.index); });

// A refused path corrected on the page installs where the corrected text
// says; forward slashes name the same path with backslashes, and the
// uninstaller removes it all.
TEST(WherePage, CorrectedPathWithForwardSlashesInstallsAndUninstalls) {
  const std::string dir = TestDir();
  flow::Run run = flow::StartSetup(WriteSetupIn(dir, "Slash"));
  flow::AnswerQuestion(run, "Slash Setup", true);
  HWND wizard = flow::WaitForWizard(run);
  ASSERT_NE(wizard, nullptr);
  ASSERT_NE(flow::WalkToWherePage(run, wizard), nullptr);
  EXPECT_EQ(TypeAndNext(run, wizard, "Slash/Product"), kNotFull);

  std::string typed = dir + "/new/Product";
  for (char& ch : typed) {
    if (ch == '\\') ch = '/';
  }
  const std::string target = dir + "\\new\\Product";
  EXPECT_EQ(TypeAndNext(run, wizard, typed), "");
  ASSERT_NE(flow::WaitForPage(wizard, "Install"), nullptr);
  flow::Press(wizard, winui::WizardButton::kFinish);
  bad::ExpectMessagesThenExit(run.process, {bad::Completion("Slash")});

  EXPECT_EQ(ReadBytes(target + "\\app.exe"), "MZ app");
  EXPECT_EQ(flow::SectionLines(target + "\\Uninstal.inf", "Uninstall"),
            (std::vector<std::string>{"filea=" + target + "\\app.exe",
                                      "fileb=" + target + "\\License.txt",
                                      "filec=" + target + "\\Uninstal.inf", "dir=" + target,
                                      "linkdir=" + bad::GroupFolder("Slash"),
                                      "filed=" + bad::GroupFolder("Slash") + "\\App.LNK"}));
  EXPECT_EQ(flow::RegistryText(HKEY_LOCAL_MACHINE,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Slash",
                               "UninstallString"),
            flow::WindowsDir() + "\\Vluninst.exe " + target + "\\uninstal.inf");

  winui::Process uninstall = flow::StartUninstaller(target + "\\uninstal.inf");
  bad::ExpectMessagesThenExit(
      uninstall,
      {{"Uninstall", "Are you sure you want to completely\nremove Slash from your computer?", IDYES},
       {"Uninstall", "Slash has been uninstalled."}});
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(bad::GroupFolder("Slash")));
}

// The folders made to prove a new path go again at once: a Cancel after
// the Where page leaves none.
TEST(WherePage, CancelAfterAProvenNewPathLeavesNoFolder) {
  const std::string dir = TestDir();
  flow::Run run = flow::StartSetup(WriteSetupIn(dir, "Proven"));
  flow::AnswerQuestion(run, "Proven Setup", true);
  HWND wizard = flow::WaitForWizard(run);
  ASSERT_NE(wizard, nullptr);
  ASSERT_NE(flow::WalkToWherePage(run, wizard), nullptr);
  EXPECT_EQ(TypeAndNext(run, wizard, dir + "\\new\\deeper\\Product"), "");
  ASSERT_NE(flow::WaitForPage(wizard, "Install"), nullptr);
  EXPECT_FALSE(Exists(dir + "\\new"));
  flow::Press(wizard, winui::WizardButton::kCancel);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
  EXPECT_FALSE(Exists(dir + "\\new"));
  EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
}

}  // namespace
