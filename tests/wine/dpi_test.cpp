// A real setup at 96, 144 and 192 DPI, walked through every screen: each
// static text and push button holds its text in the control's own font,
// no two of a window's texts and buttons overlap, the chooser's buttons
// stay clear of its folder list and inside the dialog, the page icons and
// the backdrop's product name grow with the DPI.
//
// The fonts are another process's, whose GDI handles mean nothing here:
// each is made again from what its window declares (a template's face and
// points at the DPI, a message box's message font), and held to the
// window's own layout, which the system computed from that font, before
// any text is measured with it.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/wizard/ids.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"
#include "tools/uidrive/winui.h"

using namespace fixture;

namespace {

// The folder list of the system's classic open dialog, which the chooser
// hooks.
const int kFolderList = 1121;  // lst2

// The system's wizard frame and classic open dialog declare this font
// for their templates, as ours do.
const wchar_t kSystemFace[] = L"MS Shell Dlg";
const int kSystemPoints = 8;
// Their push buttons' height in dialog units, by which the font made
// here is held to theirs.
const int kSystemButtonHeight = 14;

// The font a window's controls draw with, as the test makes it.
using Font = LOGFONTW;

Font TemplateFont(const std::wstring& face, int points, int weight, bool italic, int dpi) {
  Font font = {};
  // As the dialog manager makes a template's font: points at the
  // screen's pixels per inch, the default character set.
  font.lfHeight = -MulDiv(points, dpi, 72);
  font.lfWeight = weight;
  font.lfItalic = italic;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = PROOF_QUALITY;
  lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
  return font;
}

Font MessageFont(int dpi) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
  return metrics.lfMessageFont;
}

// A memory device context with the font selected, released at scope end.
class Measure {
 public:
  explicit Measure(const Font& font) : dc_(CreateCompatibleDC(nullptr)) {
    font_ = CreateFontIndirectW(&font);
    kept_ = SelectObject(dc_, font_);
  }
  ~Measure() {
    SelectObject(dc_, kept_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }
  // The text's extent as DrawText lays it out, within width when
  // wrapping.
  SIZE Extent(const std::wstring& text, UINT format, int width) const {
    RECT box = {0, 0, width, 0};
    DrawTextW(dc_, text.c_str(), -1, &box, format | DT_CALCRECT);
    return {box.right, box.bottom};
  }
  // The dialog base units: the letters' average width, the line height.
  SIZE BaseUnits() const {
    TEXTMETRICW metrics;
    GetTextMetricsW(dc_, &metrics);
    SIZE letters;
    const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32W(dc_, kLetters, 52, &letters);
    return {(letters.cx / 26 + 1) / 2, metrics.tmHeight};
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ kept_;
};

// A dialog template of the stub, which this program carries too: its font
// and its controls' sizes in dialog units.
struct Template {
  std::wstring face;
  int points = 0, weight = FW_NORMAL;
  bool italic = false;
  struct Item {
    int id, cx, cy;
  };
  std::vector<Item> items;
};

Template ReadTemplate(int resource) {
  Template result;
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(resource), RT_DIALOG);
  if (!found) return result;
  const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(nullptr, found)));
  const bool extended = p[1] == 0xFFFF;
  DWORD style;
  int count;
  if (extended) {  // version, signature, help id, extended style, style, count, x, y, cx, cy
    style = p[6] | p[7] << 16;
    count = p[8];
    p += 13;
  } else {  // style, extended style, count, x, y, cx, cy
    style = p[0] | p[1] << 16;
    count = p[4];
    p += 9;
  }
  auto skipNameOrOrdinal = [&p] {
    if (*p == 0xFFFF) {
      p += 2;
    } else {
      while (*p++) {
      }
    }
  };
  skipNameOrOrdinal();  // menu
  skipNameOrOrdinal();  // class
  skipNameOrOrdinal();  // caption
  if (style & DS_SETFONT) {
    result.points = *p++;
    if (extended) {
      result.weight = *p++;
      result.italic = LOBYTE(*p++) != 0;
    }
    result.face = reinterpret_cast<const wchar_t*>(p);
    while (*p++) {
    }
  }
  for (int i = 0; i < count; ++i) {
    p = reinterpret_cast<const WORD*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
    Template::Item item;
    if (extended) {  // help id, extended style, style, x, y, cx, cy, id (32 bits)
      item = {static_cast<short>(p[10]), static_cast<short>(p[8]), static_cast<short>(p[9])};
      p += 12;
    } else {  // style, extended style, x, y, cx, cy, id
      item = {static_cast<short>(p[8]), static_cast<short>(p[6]), static_cast<short>(p[7])};
      p += 9;
    }
    skipNameOrOrdinal();  // class
    skipNameOrOrdinal();  // text
    p += 1 + (*p + 1) / 2;  // creation data, after its size
    result.items.push_back(item);
  }
  return result;
}

bool IsIconStatic(HWND control) {
  return winui::ClassName(control) == "Static" &&
         (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

// A control's rectangle in its parent's client coordinates.
RECT RectIn(HWND control, HWND parent) {
  RECT box;
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
  return box;
}

std::string Show(const RECT& r) {
  std::ostringstream out;
  out << "(" << r.left << "," << r.top << " " << r.right - r.left << "x" << r.bottom - r.top << ")";
  return out.str();
}

std::wstring TextOf(HWND control) {
  wchar_t text[2048] = {};
  // A message: the control may belong to another process.
  SendMessageTimeoutW(control, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                      winui::kPatience, nullptr);
  return text;
}

std::string Label(HWND control) {
  std::ostringstream out;
  out << winui::ClassName(control) << " " << GetDlgCtrlID(control) << " \""
      << winui::Escaped(winui::WindowText(control)) << "\" " << Show(RectIn(control, GetParent(control)));
  return out.str();
}

// How a window of the setup is checked.
struct Window {
  const char* name;
  HWND window;
  Font font;
  int templateId = 0;       // one of the stub's templates, 0 for the system's
  bool ours = false;        // its icons are the stub's
  bool messageBox = false;  // the system sized its text to fit, exactly
};

// The texts and buttons a window shows: direct children, visible, at
// least in part inside its client area (the chooser keeps the open
// dialog's other controls scrolled out of view).
std::vector<HWND> Shown(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  std::vector<HWND> shown;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT box = RectIn(child, window), both;
    if (IsWindowVisible(child) && IntersectRect(&both, &box, &client)) shown.push_back(child);
  }
  return shown;
}

bool IsPushButton(HWND control) {
  if (winui::ClassName(control) != "Button") return false;
  const LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool IsTextStatic(HWND control) {
  if (winui::ClassName(control) != "Static") return false;
  const LONG type = GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK;
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
         type == SS_SIMPLE;
}

// The font made here is the window's: its base units give some control
// of the template the pixel size it has (the code may place others
// itself), a system dialog's buttons their height, and a message box's
// text is exactly as tall as the font lays it out.
void CheckFontIsTheWindows(const Window& w, int dpi) {
  Measure measure(w.font);
  const SIZE units = measure.BaseUnits();
  const std::string where = std::string(w.name) + " at " + std::to_string(dpi) + " DPI: ";
  if (w.messageBox) {
    HWND text = GetDlgItem(w.window, 0xFFFF);
    ASSERT_NE(text, nullptr) << where << "no message text";
    RECT client;
    GetClientRect(text, &client);
    EXPECT_EQ(measure.Extent(TextOf(text), DT_WORDBREAK | DT_EXPANDTABS, client.right).cy,
              client.bottom)
        << where << "the font made here is not the box's: " << Label(text);
    return;
  }
  struct Declared {
    int id, cx, cy;  // cx -1: the width is not known here
  };
  std::vector<Declared> declared;
  if (w.templateId) {
    for (const Template::Item& item : ReadTemplate(w.templateId).items) {
      declared.push_back({item.id, item.cx, item.cy});
    }
  } else {
    declared = {{IDOK, -1, kSystemButtonHeight}, {IDCANCEL, -1, kSystemButtonHeight}};
  }
  std::string seen;
  for (const Declared& item : declared) {
    HWND control = GetDlgItem(w.window, item.id);
    // Icons take their image's size; unnumbered controls are not told apart.
    if (item.id == -1 || !control || !IsWindowVisible(control) || IsIconStatic(control)) continue;
    const RECT box = RectIn(control, w.window);
    if ((item.cx < 0 || box.right - box.left == MulDiv(item.cx, units.cx, 4)) &&
        box.bottom - box.top == MulDiv(item.cy, units.cy, 8)) {
      return;
    }
    seen += "\n  " + Label(control) + ", declared " + std::to_string(item.cx) + "x" +
            std::to_string(item.cy) + " dialog units";
  }
  ADD_FAILURE() << where << "the font made here (base units " << units.cx << "x" << units.cy
                << ") gives no control its size:" << seen;
}

// Every text and push button holds its text; no two of them overlap.
void CheckWindow(const Window& w, int dpi) {
  ASSERT_NE(w.window, nullptr) << w.name << " at " << dpi << " DPI: not shown";
  CheckFontIsTheWindows(w, dpi);
  const std::string where = std::string(w.name) + " at " + std::to_string(dpi) + " DPI: ";
  Measure measure(w.font);
  const int margin = MulDiv(3, dpi, 96);  // a push button's edge and focus frame
  std::vector<HWND> placed;
  for (HWND control : Shown(w.window)) {
    RECT client;
    GetClientRect(control, &client);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    const std::wstring text = TextOf(control);
    if (IsIconStatic(control)) {
      if (!w.ours) continue;
      const int size = MulDiv(32, dpi, 96);
      EXPECT_TRUE(client.right == size && client.bottom == size)
          << where << "icon " << Label(control) << " is not " << size << "x" << size;
      continue;
    }
    if (IsTextStatic(control) && !text.empty()) {
      const LONG type = style & SS_TYPEMASK;
      UINT format = DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
      const bool oneLine = type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE;
      format |= oneLine ? DT_SINGLELINE : DT_WORDBREAK;
      const SIZE extent = measure.Extent(text, format, client.right);
      // A path the control shortens with an ellipsis is meant to be cut.
      const bool shortens = (style & SS_ELLIPSISMASK) != 0;
      EXPECT_TRUE(extent.cy <= client.bottom && (shortens || extent.cx <= client.right))
          << where << Label(control) << ": its text takes " << extent.cx << "x" << extent.cy
          << ", the control has " << client.right << "x" << client.bottom;
    } else if (IsPushButton(control)) {
      const SIZE extent = measure.Extent(text, DT_SINGLELINE, 0);
      EXPECT_TRUE(extent.cx + 2 * margin <= client.right && extent.cy + 2 * margin <= client.bottom)
          << where << Label(control) << ": its text takes " << extent.cx << "x" << extent.cy
          << " and " << margin << " px each side, the button has " << client.right << "x"
          << client.bottom;
    } else {
      continue;
    }
    for (HWND other : placed) {
      RECT a = RectIn(control, w.window), b = RectIn(other, w.window), both;
      EXPECT_FALSE(IntersectRect(&both, &a, &b))
          << where << Label(control) << " overlaps " << Label(other);
    }
    placed.push_back(control);
  }
}

// The chooser's own layout: OK and Cancel beside the folder list, not on
// it, and inside the dialog.
void CheckChooserButtons(HWND chooser, int dpi) {
  RECT client;
  GetClientRect(chooser, &client);
  HWND list = GetDlgItem(chooser, kFolderList);
  ASSERT_NE(list, nullptr);
  const RECT folders = RectIn(list, chooser);
  for (int id : {IDOK, IDCANCEL}) {
    HWND button = GetDlgItem(chooser, id);
    ASSERT_NE(button, nullptr);
    const RECT box = RectIn(button, chooser);
    RECT both;
    EXPECT_FALSE(IntersectRect(&both, &box, &folders))
        << "chooser at " << dpi << " DPI: " << Label(button) << " overlaps the folder list "
        << Show(folders);
    EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= client.right &&
                box.bottom <= client.bottom)
        << "chooser at " << dpi << " DPI: " << Label(button) << " is not inside its client area "
        << Show(client);
  }
}

// The height of the backdrop's product name: the rows of the middle of the
// screen that hold white, read from the screen once nothing else is shown
// on the backdrop. The owner's line at the bottom left lies outside that
// middle.
int NameHeight(HWND backdrop) {
  // Painted afresh and at once, now that the last message box is gone.
  RedrawWindow(backdrop, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  DWORD_PTR ignored;
  SendMessageTimeoutA(backdrop, WM_NULL, 0, 0, SMTO_NORMAL, winui::kPatience, &ignored);
  // The client area alone: the frame's edges are light too.
  RECT area;
  GetClientRect(backdrop, &area);
  MapWindowPoints(backdrop, nullptr, reinterpret_cast<POINT*>(&area), 2);
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ kept = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  int top = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = width * 2 / 5; x < width * 3 / 5; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      // White, or nearly where the edges of the letters are smoothed.
      if (((p >> 16) & 0xff) >= 192 && ((p >> 8) & 0xff) >= 192) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  SelectObject(memory, kept);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return top < 0 ? 0 : bottom - top + 1;
}

// Where the system reads the screen's pixels per inch at a program's start.
void SetDpi(int dpi) {
  const DWORD value = dpi;
  for (const auto& place : {std::make_pair(HKEY_CURRENT_USER, "Control Panel\\Desktop"),
                            std::make_pair(HKEY_CURRENT_CONFIG, "Software\\Fonts")}) {
    ASSERT_EQ(RegSetKeyValueA(place.first, place.second, "LogPixels", REG_DWORD, &value,
                              sizeof value),
              ERROR_SUCCESS)
        << place.second;
  }
}

// How tall the product name's letters stand at 96 DPI, drawn here as the
// backdrop draws it (bold Times New Roman, 36 pixels): each case's
// yardstick, whatever order the cases run in.
int NameHeightAt96(const char* name) {
  const int width = 400, height = 80;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ keptBitmap = SelectObject(memory, bitmap);
  RECT all = {0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HFONT font = CreateFontA(-36, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, VARIABLE_PITCH | FF_ROMAN,
                           "Times New Roman");
  HGDIOBJ keptFont = SelectObject(memory, font);
  SetTextColor(memory, RGB(255, 255, 255));
  SetBkMode(memory, TRANSPARENT);
  DrawTextA(memory, name, -1, &all, DT_CENTER);
  int top = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (GetGValue(GetPixel(memory, x, y)) >= 192) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  SelectObject(memory, keptFont);
  SelectObject(memory, keptBitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return top < 0 ? 0 : bottom - top + 1;
}

class AtDpi : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    // Window rectangles as the screen has them, whatever the other
    // program's own DPI mode.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
};

}  // namespace

// The whole install, a file that exists and whose copy mode asks holding
// the progress window open; the windows are checked as each is shown.
TEST_P(AtDpi, EveryScreenHoldsItsTextsAndTheBackdropNameGrows) {
  const int dpi = GetParam();
  SetDpi(dpi);
  const std::string dir = TestDir();
  // One folder for all cases: from the second on, setup offers the folder
  // of the install before.
  const std::string target = "C:\\vltest\\DpiTarget";
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\asks.txt", "old");
  const std::string exe = WriteSetup(
      dir + "\\Setup.exe",
      SetupImage({{"Uninstal.inf",
                   "[Install]\r\nDefDir=" + target +
                       "\r\nAppName=Demo\r\nAppBy=from Example Software\r\nCompReg=Example "
                       "Software\r\nVerNum=1.0\r\nFileNum=2\r\n[Copymode]\r\nfilea=2\r\n"},
                  {"License.txt", kLicense},
                  {"asks.txt", "new"},
                  {"other.txt", "other"}}));
  const Font dialogs = TemplateFont(kSystemFace, kSystemPoints, FW_DONTCARE, false, dpi);
  const Font boxes = MessageFont(dpi);
  auto fontOf = [&](int templateId) {
    const Template declared = ReadTemplate(templateId);
    return TemplateFont(declared.face, declared.points, declared.weight, declared.italic, dpi);
  };
  auto box = [&](const char* name, HWND window) {
    CheckWindow({name, window, boxes, 0, false, true}, dpi);
  };

  flow::Run run = flow::StartSetup(exe);
  HWND question = winui::WaitForDialog(run.process, "Demo Setup");
  box("start question", question);
  ASSERT_NE(question, nullptr);
  winui::PressButton(question, IDYES);

  HWND wizard = flow::WaitForWizard(run);
  ASSERT_NE(wizard, nullptr) << winui::DescribeProcess(run.process);
  auto page = [&](const char* caption, int templateId) {
    HWND shown = flow::WaitForPage(wizard, caption);
    CheckWindow({caption, shown, fontOf(templateId), templateId, true}, dpi);
    CheckWindow({"wizard frame", wizard, dialogs}, dpi);
    return shown;
  };
  page("Welcome to Setup", DLG_WELCOME_PAGE);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  HWND license = winui::WaitForDialog(run.process, "Software License Agreement");
  CheckWindow({"licence dialog", license, fontOf(DLG_LICENSE), DLG_LICENSE, true}, dpi);
  ASSERT_NE(license, nullptr);
  winui::PressButton(license, IDC_ACCEPT);

  HWND where = page("Where to install?", DLG_WHERE_PAGE);
  ASSERT_NE(where, nullptr);
  winui::PressButton(where, IDC_BROWSE);
  HWND chooser = winui::WaitForDialog(run.process, "Select directory");
  ASSERT_NE(chooser, nullptr);
  // Its layout ends with the focus in the folder list.
  ASSERT_TRUE(winui::WaitUntil([&] {
    GUITHREADINFO focus = {sizeof focus};
    GetGUIThreadInfo(GetWindowThreadProcessId(chooser, nullptr), &focus);
    return focus.hwndFocus == GetDlgItem(chooser, kFolderList);
  })) << "the chooser was not laid out";
  DWORD_PTR ignored;
  SendMessageTimeoutA(chooser, WM_NULL, 0, 0, SMTO_NORMAL, winui::kPatience, &ignored);
  CheckWindow({"chooser", chooser, dialogs}, dpi);
  CheckChooserButtons(chooser, dpi);
  winui::PressButton(chooser, IDCANCEL);
  ASSERT_TRUE(winui::WaitUntil([&] { return !IsWindow(chooser); }));

  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kNext));
  page("Install", DLG_FINISH_PAGE);
  ASSERT_TRUE(flow::Press(wizard, winui::WizardButton::kFinish));

  HWND asks = winui::WaitForDialog(run.process, target + "\\asks.txt");
  ASSERT_NE(asks, nullptr) << winui::DescribeProcess(run.process);
  box("copy question", asks);
  HWND progress = winui::WaitForWindow(
      run.process, [](HWND w) { return winui::WindowText(w) == "Installing Demo"; });
  CheckWindow({"progress window", progress, fontOf(DLG_PROGRESS), DLG_PROGRESS, true}, dpi);
  winui::PressButton(asks, IDYES);

  HWND done = winui::WaitForDialog(run.process, "Setup Complete");
  box("completion message", done);
  ASSERT_NE(done, nullptr);
  winui::PressButton(done, IDOK);
  ASSERT_TRUE(winui::WaitUntil([&] { return !IsWindow(done); }));

  HWND backdrop = flow::Backdrop(run);
  const int name = NameHeight(backdrop);
  const int at96 = NameHeightAt96("Demo");
  ASSERT_GT(at96, 0);
  const double expected = at96 * dpi / 96.0;
  EXPECT_NEAR(name, expected, expected * 0.1)
      << "the backdrop's name is " << name << " px tall at " << dpi << " DPI; drawn at 96 it is "
      << at96;
  flow::CloseBackdrop(backdrop);
  EXPECT_EQ(winui::WaitForExit(run.process), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, AtDpi, ::testing::Values(96, 144, 192),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Dpi" + std::to_string(info.param);
                         });
