// The dialog templates and the icon as compiled into the program: the
// resource compiler adds default styles and silently drops some sizes, so
// the compiled templates are read back and compared with what the dialogs
// must be.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "src/wizard/ids.h"

namespace {

// Used for both sides of a comparison: Load fills it from the compiled bytes, and the tests write
// it as brace lists, so the order of the fields is the order of the values in those lists.
struct Control {
  int id;
  std::string className;
  std::string text;  // "#n" for a resource number
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};

// The -1 defaults are values the file cannot yield for these fields, so a template of the plain
// form, or one without a font, fails a check for FW_NORMAL or 0 instead of passing by default.
struct Template {
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  int points = 0;
  std::string face;
  int weight = -1, italic = -1, charset = -1;  // extended form only
  std::vector<Control> controls;
};

// Reads the template's words: a zero-terminated UTF-16 text or 0xFFFF and
// a number.
class Reader {
 public:
  // The start is kept beside the moving position because AlignDword measures from it; data must
  // therefore point at the first byte of the resource.
  explicit Reader(const uint8_t* data) : at_(data), start_(data) {}
  uint16_t Word() { uint16_t v; memcpy(&v, at_, 2); at_ += 2; return v; }
  uint32_t Dword() { uint32_t v; memcpy(&v, at_, 4); at_ += 4; return v; }
  uint8_t Byte() { return *at_++; }
  // A first word of zero is an empty text, which is also how an absent menu or class is stored.
  // The cast keeps the low byte of each unit, so only ASCII texts come through unchanged.
  std::string TextOrNumber() {
    uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    for (uint16_t c = first; c; c = Word()) text += static_cast<char>(c);
    return text;
  }
  // Rounds the offset from the template's start up to a multiple of four: 26 becomes (26 + 3) & ~3
  // = 28, and 28 stays 28.
  void AlignDword() { at_ = start_ + ((at_ - start_ + 3) & ~3); }

 private:
  const uint8_t* at_;
  const uint8_t* start_;
};

// The predefined window classes are stored as numbers, the others as text. Class names are
// case-insensitive to Windows, hence the lower case; a number not listed here stays as "#n" and so
// shows up in the failure.
std::string ClassName(const std::string& raw) {
  if (raw == "#128") return "button";
  if (raw == "#129") return "edit";
  if (raw == "#130") return "static";
  std::string lower;
  for (char c : raw) lower += static_cast<char>(tolower(c));
  return lower;
}

// Walks the resource strictly in sequence, so a field read at the wrong width shifts everything
// after it. A missing template is reported here and returned empty, which lets Compare go on to
// its own failures.
Template Load(int id) {
  Template t;
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
  EXPECT_NE(found, nullptr) << "no dialog template " << id;
  if (!found) return t;
  Reader in(static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found))));
  // The extended form opens with the words 1 and 0xFFFF. The && stops early when the first word is
  // not 1, so one or two words have been consumed by now.
  bool extended = in.Word() == 1 && in.Word() == 0xFFFF;
  if (extended) {
    in.Dword();  // help id
    in.Dword();  // extended style
    t.style = in.Dword();
  } else {
    in = Reader(static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found))));
    // In the plain form the words just tested belong to the style, which is why reading starts
    // over with a new Reader.
    t.style = in.Dword();
    in.Dword();
  }
  int count = in.Word();
  // Coordinates are signed 16-bit values; without the cast a position of -1 would read as 65535.
  t.x = static_cast<int16_t>(in.Word());
  t.y = static_cast<int16_t>(in.Word());
  t.cx = static_cast<int16_t>(in.Word());
  t.cy = static_cast<int16_t>(in.Word());
  in.TextOrNumber();  // menu
  in.TextOrNumber();  // class
  t.caption = in.TextOrNumber();
  // The font fields exist only when this style bit is set; reading them regardless would swallow
  // the start of the first control.
  if (t.style & DS_SETFONT) {
    t.points = in.Word();
    if (extended) {
      t.weight = in.Word();
      t.italic = in.Byte();
      t.charset = in.Byte();
    }
    t.face = in.TextOrNumber();
  }
  for (int i = 0; i < count; ++i) {
    // Each control starts on a four-byte boundary, while the texts before it end at any even
    // offset.
    in.AlignDword();
    Control c{};
    if (extended) {
      in.Dword();  // help id
      c.exStyle = in.Dword();
      c.style = in.Dword();
    } else {
      // The plain form has the two styles in the opposite order and no help id.
      c.style = in.Dword();
      c.exStyle = in.Dword();
    }
    c.x = static_cast<int16_t>(in.Word());
    c.y = static_cast<int16_t>(in.Word());
    c.cx = static_cast<int16_t>(in.Word());
    c.cy = static_cast<int16_t>(in.Word());
    // The id is 32 bits wide in the extended form and 16 in the plain one. The signed casts turn
    // 0xFFFFFFFF and 0xFFFF alike into the -1 that the expected lists use for labels.
    c.id = extended ? static_cast<int32_t>(in.Dword()) : static_cast<int16_t>(in.Word());
    c.className = ClassName(in.TextOrNumber());
    c.text = in.TextOrNumber();
    // A count of creation data bytes closes the control; they are stepped over to keep the reader
    // in place for the next one.
    uint16_t extra = in.Word();
    for (int skip = 0; skip < extra; ++skip) in.Byte();
    t.controls.push_back(c);
  }
  return t;
}

// DS_SHELLFONT contains the DS_SETFONT bit, so Load finds the font that Compare checks.
const DWORD kPage = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;
const DWORD kChild = WS_CHILD | WS_VISIBLE;
// SS_LEFT, like BS_PUSHBUTTON below, is zero: it names the kind of control but adds no bit to the
// comparison.
const DWORD kText = kChild | WS_GROUP | SS_LEFT;
const DWORD kIcon = kChild | SS_ICON;
const DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;

// There is no font here because Compare demands the same size and face of every template.
struct Expected {
  int id;
  DWORD style;
  int x, y, cx, cy;
  const char* caption;
  std::vector<Control> controls;
};

// Controls are matched by position, so their order, which is also the tab order, is part of the
// check. The assertion on the count keeps the loop within bounds and leaves only this function,
// not the calling test.
void Compare(const Expected& want) {
  SCOPED_TRACE("template " + std::to_string(want.id));
  Template got = Load(want.id);
  EXPECT_EQ(got.style, want.style);
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.cx, want.cx);
  EXPECT_EQ(got.cy, want.cy);
  EXPECT_EQ(got.caption, want.caption);
  EXPECT_EQ(got.points, 8);
  EXPECT_EQ(got.face, "MS Shell Dlg");
  ASSERT_EQ(got.controls.size(), want.controls.size());
  for (size_t i = 0; i < want.controls.size(); ++i) {
    const Control& g = got.controls[i];
    const Control& w = want.controls[i];
    // The index is needed beside the id, since several controls may share -1.
    SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(w.id));
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(g.className, w.className);
    EXPECT_EQ(g.text, w.text);
    EXPECT_EQ(g.x, w.x);
    EXPECT_EQ(g.y, w.y);
    EXPECT_EQ(g.cx, w.cx);
    EXPECT_EQ(g.cy, w.cy);
    EXPECT_EQ(g.style, w.style) << std::hex << g.style << " " << w.style;
    EXPECT_EQ(g.exStyle, w.exStyle);
  }
}

TEST(Resources, PageTemplates) {
  const std::string kWhereHelp =
      "If you want to install into a different directory, click the Browse button and/or type "
      "in the new directory name.";
  Compare({DLG_WELCOME_PAGE, kPage, 20, 30, 230, 131, "Welcome to Setup",
           {{300, "static", "#300", 25, 20, 18, 20, kIcon, 0},
            {1003, "static", "", 56, 9, 151, 56, kText, 0},
            {1004, "static", "", 27, 71, 177, 42, kText, 0}}});
  Compare({DLG_WHERE_PAGE, kPage | WS_VISIBLE | DS_3DLOOK, 10, 20, 230, 131, "Where to install?",
           {{-1, "static", "Path:", 11, 33, 19, 8, kText, 0},
            {1024, "edit", "", 35, 31, 138, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
            {1007, "button", "Browse", 179, 30, 36, 13, kPush, 0},
            {-1, "static", kWhereHelp, 56, 71, 132, 31, kText, 0}}});
  Compare({DLG_FINISH_PAGE, kPage | DS_3DLOOK, 10, 20, 230, 132, "Install",
           {{300, "static", "#300", 25, 24, 18, 20, kIcon, 0},
            {1003, "static", "", 60, 23, 153, 28, kText, 0},
            {1004, "static", "", 31, 61, 180, 55, kText, 0}}});
}

TEST(Resources, LicenseTemplate) {
  const DWORD kLicenseEdit = kChild | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL |
                             WS_BORDER | WS_TABSTOP;
  Compare({DLG_LICENSE, kPage | DS_3DLOOK, 10, 20, 252, 218, "Software License Agreement",
           {{1010, "edit", "", 7, 32, 238, 130, kLicenseEdit, WS_EX_NOPARENTNOTIFY},
            {1011, "static", "Do you accept all of the terms of the preceding License Agreement?", 7,
             165, 295, 8, kText, 0},
            {1012, "static",
             "If you do not choose Accept, Setup will not continue.  To install this program, you "
             "must accept this agreement.",
             7, 174, 233, 16, kText, WS_EX_TRANSPARENT},
            {1013, "static", "Please read the following license agreement.", 53, 8, 199, 9, kText, 0},
            {1014, "static", "Press the PAGE DOWN key to see the rest of the agreement.", 53, 17,
             208, 10, kText, 0},
            {101, "button", "Accept", 121, 192, 59, 14, kPush, 0},
            {102, "button", "Exit Setup", 190, 192, 56, 14, kPush, 0},
            {300, "static", "#300", 16, 6, 18, 20, kIcon, 0}}});
  // Compare does not look at these three fields. As they are filled only from the extended form,
  // the checks also prove that the template was compiled as one.
  Template license = Load(DLG_LICENSE);
  EXPECT_EQ(license.weight, FW_NORMAL);
  EXPECT_EQ(license.italic, 0);
  EXPECT_EQ(license.charset, DEFAULT_CHARSET);
}

// Shown by itself, centred, without a close box; the bar is the common
// controls' own.
TEST(Resources, ProgressTemplate) {
  // Spelled out rather than built on kPage, which would bring in WS_SYSMENU. SS_NOPREFIX shows an
  // ampersand in a file name as it is, and SS_PATHELLIPSIS shortens a long path in its middle.
  Compare({DLG_PROGRESS,
           WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SHELLFONT | DS_CENTER | DS_3DLOOK | WS_VISIBLE,
           0, 0, 236, 50, "Installing",
           {{IDC_PROGRESS_FILE, "static", "", 8, 8, 220, 8,
             kChild | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0},
            {IDC_PROGRESS_BAR, "msctls_progress32", "", 8, 24, 220, 12, kChild | WS_BORDER, 0}}});
}

// The 32- and 16-pixel images of 16 colours first, the ones the older
// systems choose from, and the 48-pixel one that Windows 2000 and XP show
// from a bitmap; then, PNG-compressed, the sizes only later systems ask
// for at 100 to 200 % and beyond. Each loads at its size.
TEST(Resources, IconHoldsEverySizeTheShellAsksFor) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(ICON_SETUP), RT_GROUP_ICON);
  ASSERT_NE(found, nullptr);
  const uint8_t* group = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
  uint16_t count;
  memcpy(&count, group + 4, 2);
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    // A 6-byte header precedes entries of 14 bytes each, so the third one starts at 6 + 28 = 34.
    const uint8_t* entry = group + 6 + 14 * i;  // width, height, colours, ..., bits at +6, id at +12
    // The width is a single byte, which cannot hold 256; that size is stored as 0.
    const int size = entry[0] ? entry[0] : 256;
    sizes.push_back(size);
    SCOPED_TRACE("size " + std::to_string(size));
    EXPECT_EQ(entry[1], entry[0]);
    uint16_t bits, id;
    memcpy(&bits, entry + 6, 2);
    memcpy(&id, entry + 12, 2);
    // The group only describes the images; each one is a resource of its own, found by the id in
    // its entry.
    HRSRC image = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_ICON);
    ASSERT_NE(image, nullptr);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, image)));
    const bool png = memcmp(data, "\x89PNG", 4) == 0;
    EXPECT_EQ(png, size != 32 && size != 16 && size != 48);
    EXPECT_EQ(bits, png ? 32 : 4);
    // Four bits give 16 colours; an image of 32 bits has no palette to count and stores 0.
    EXPECT_EQ(entry[2], png ? 0 : 16);
    HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr),
                                               MAKEINTRESOURCEA(ICON_SETUP), IMAGE_ICON, size,
                                               size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask;
    GetObjectA(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, size);
    // GetIconInfo creates both bitmaps for the caller, who must delete them apart from the icon. A
    // monochrome icon has no colour bitmap.
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DestroyIcon(icon);
  }
  // Compares the order as well as the set, so adding, dropping or moving an image in the icon
  // means changing this list.
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 48, 20, 24, 40, 64, 256}));
}

}  // namespace
