// The backdrop window, run in this process on a thread of its own the way
// program entry runs it, and read back from the virtual screen; and its
// painting into bitmaps of heights the screen cannot offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "src/shell/backdrop.h"
#include "src/shell/install.h"
#include "src/shell/state.h"
#include "tools/uidrive/winui.h"

// The install sequence's two entry points, defined here so that the window's
// routing shows: these come before the stub library's, so its install
// object is never linked into this program.
static std::atomic<int> startCommands{0};
static std::atomic<int> cleanupTimers{0};
static std::atomic<bool> startedBeforePaint{false};

int OnStartCommand(HWND window) {
  // The first start command must come while the first paint is pending.
  if (startCommands++ == 0) startedBeforePaint = GetUpdateRect(window, nullptr, FALSE) != 0;
  return 0;
}

void OnCleanupTimer(HWND) { ++cleanupTimers; }

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kDarkRed = RGB(128, 0, 0);

// Pixels of a device context, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB

  COLORREF At(int x, int y) const {
    uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    return RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
  }
};

BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The pixels of a fresh top-down 32-bit bitmap of the given size after
// draw has drawn into it.
template <typename Draw>
Image DrawInto(int width, int height, Draw draw) {
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = TopDownInfo(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HGDIOBJ kept = SelectObject(memory, bitmap);
  draw(memory);
  GdiFlush();
  Image image;
  image.width = width;
  image.height = height;
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  image.pixels.assign(p, p + static_cast<size_t>(width) * height);
  SelectObject(memory, kept);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return image;
}

Image CaptureScreen() {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  Image image = DrawInto(width, height, [&](HDC memory) {
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  });
  ReleaseDC(nullptr, screen);
  return image;
}

// Paints the backdrop into a fresh bitmap of the given size.
Image PaintInto(int width, int height, int dpi = 96) {
  return DrawInto(width, height, [&](HDC memory) { PaintBackdrop(memory, width, height, dpi); });
}

// The gradient's colour at row y of a client area of the given height.
COLORREF BandColour(int y, int height) {
  int band = height / 220 < 1 ? 1 : height / 220;
  int blue = 255 - y / band;
  return RGB(0, 0, blue < 0 ? 0 : blue);
}

struct Box {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < 0; }
};

// Where pixels of exactly the colour lie within rows [top, bottom).
Box Find(const Image& image, COLORREF colour, int top, int bottom, int left = 0, int right = -1) {
  if (right < 0) right = image.width;
  Box box;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (image.At(x, y) != colour) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

std::string Describe(COLORREF c) {
  char text[32];
  snprintf(text, sizeof text, "RGB(%d,%d,%d)", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// Writes the image as a bottom-up 24-bit BMP, for the documentation.
void WriteBmp(const Image& image, const char* path) {
  const int stride = (image.width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER head = {};
  head.biSize = sizeof head;
  head.biWidth = image.width;
  head.biHeight = image.height;
  head.biPlanes = 1;
  head.biBitCount = 24;
  file.bfType = 0x4d42;
  file.bfOffBits = sizeof file + sizeof head;
  file.bfSize = file.bfOffBits + stride * image.height;
  FILE* out = fopen(path, "wb");
  ASSERT_NE(out, nullptr) << path;
  fwrite(&file, sizeof file, 1, out);
  fwrite(&head, sizeof head, 1, out);
  std::vector<uint8_t> row(stride);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      COLORREF c = image.At(x, y);
      row[x * 3] = GetBValue(c);
      row[x * 3 + 1] = GetGValue(c);
      row[x * 3 + 2] = GetRValue(c);
    }
    fwrite(row.data(), 1, row.size(), out);
  }
  fclose(out);
}

void SetTexts(const char* appName, const char* appBy) {
  strcpy(setupState.appName, appName);
  strcpy(setupState.appBy, appBy);
}

}  // namespace

// One window for the whole program: the position lock is process-wide and
// a class is registered once per process, as in the program itself.
class Backdrop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetTexts("Demo Suite", "Demo Software Ltd.");
    runner = std::thread([] {
      exitValue = RunBackdrop(GetModuleHandleA(nullptr));
      finished = true;
    });
    winui::WaitUntil([] {
      window = FindWindowA("SetupWClass", nullptr);
      return window && startCommands > 0;
    });
    startsAtCreation = startCommands;
  }

  static void TearDownTestSuite() {
    // As the install sequence closes it: WM_DESTROY posted, not sent.
    PostMessageA(window, WM_DESTROY, 0, 0);
    if (!winui::WaitUntil([] { return finished.load(); })) {
      ADD_FAILURE() << "the message loop did not end";
      runner.detach();
      return;
    }
    runner.join();
    EXPECT_EQ(exitValue, 0);
  }

  void SetUp() override { ASSERT_NE(window, nullptr) << "no backdrop window"; }

  static RECT ScreenClient() {
    RECT client;
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
  }

  // The client area as it shows on the screen, once the window has
  // painted it.
  static Image ClientOnScreen() {
    RECT r = ScreenClient();
    Image image;
    winui::WaitUntil([&] {
      image = CaptureScreen();
      return image.At(r.left + 5, r.top) == RGB(0, 0, 255);
    });
    Image client;
    client.width = r.right - r.left;
    client.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        client.pixels.push_back(image.pixels[static_cast<size_t>(y) * image.width + x]);
      }
    }
    return client;
  }

  static std::thread runner;
  static std::atomic<bool> finished;
  static int exitValue;
  static HWND window;
  static int startsAtCreation;
};

std::thread Backdrop::runner;
std::atomic<bool> Backdrop::finished{false};
int Backdrop::exitValue = -1;
HWND Backdrop::window = nullptr;
int Backdrop::startsAtCreation = 0;

TEST_F(Backdrop, CoversTheScreenUnderItsOwnTitle) {
  EXPECT_EQ(winui::WindowText(window), "VLSetup");
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & (WS_SYSMENU | WS_THICKFRAME)) << std::hex << style;
  EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND)),
            GetStockObject(LTGRAY_BRUSH));
  // Creation queued exactly one start command, delivered before any paint.
  EXPECT_EQ(startsAtCreation, 1);
  EXPECT_TRUE(startedBeforePaint);
}

TEST_F(Backdrop, PaintsTheGradientInBands) {
  Image client = ClientOnScreen();
  const int h = client.height;
  ASSERT_GE(h, 660) << "expected 3-pixel bands on a 768-pixel screen";
  // Both ends of the first bands, band edges, the middle and the last row.
  for (int y : {0, 2, 3, 5, 6, 300, h / 2, h - 4, h - 1}) {
    for (int x : {0, 5, client.width - 1}) {
      EXPECT_EQ(Describe(client.At(x, y)), Describe(BandColour(y, h))) << "x " << x << " y " << y;
    }
  }
}

TEST_F(Backdrop, ShowsTheNameCentredOverItsShadowAndTheMakerLine) {
  Image client = ClientOnScreen();
  const int w = client.width, h = client.height;
  Box white = Find(client, kWhite, 300, 400);
  Box red = Find(client, kDarkRed, 300, 400);
  ASSERT_FALSE(white.Empty());
  ASSERT_FALSE(red.Empty());
  EXPECT_GE(white.top, 326);
  EXPECT_GE(red.top, 330);
  EXPECT_LT(white.bottom, 380);
  EXPECT_LT(red.bottom, 380);
  // White is centred across 0..w-4; the shadow lies 2 right and 4 down.
  EXPECT_NEAR(white.left + white.right + 1, w - 4, 2);
  EXPECT_EQ(red.right - white.right, 2);
  EXPECT_EQ(red.bottom - white.bottom, 4);

  Box maker = Find(client, kWhite, h - 30, h - 10);
  ASSERT_FALSE(maker.Empty()) << "no AppBy line";
  EXPECT_GE(maker.left, 20);
  EXPECT_LT(maker.left, 30);
  EXPECT_TRUE(Find(client, kWhite, 400, h - 30).Empty()) << "white between the lines";

  // A picture of the screen for the documentation, when asked for one
  // (a Windows path, such as Z:\tmp\backdrop.bmp).
  if (const char* shot = getenv("VL_BACKDROP_SHOT")) WriteBmp(CaptureScreen(), shot);
}

TEST_F(Backdrop, EveryPaintRedrawsTheWholeClientArea) {
  const Box before = Find(ClientOnScreen(), kWhite, 300, 400);
  // A longer name, and only the corner pixel invalidated: the new name shows
  // only if the paint covers more than the update region.
  char kept[sizeof setupState.appName];
  memcpy(kept, setupState.appName, sizeof kept);
  strcpy(setupState.appName, "Demo Suite Professional Edition");
  RECT pixel = {0, 0, 1, 1};
  InvalidateRect(window, &pixel, TRUE);
  Box after;
  bool repainted = winui::WaitUntil([&] {
    after = Find(ClientOnScreen(), kWhite, 300, 400);
    return after.left < before.left - 20;
  });
  memcpy(setupState.appName, kept, sizeof kept);
  InvalidateRect(window, nullptr, TRUE);
  EXPECT_TRUE(repainted) << "name spans " << before.left << ".." << before.right << ", then "
                         << after.left << ".." << after.right;
}

TEST_F(Backdrop, KeepsItsPlaceWhenMovedResizedOrMaximised) {
  RECT before;
  GetWindowRect(window, &before);
  auto unchanged = [&] {
    RECT now;
    GetWindowRect(window, &now);
    return EqualRect(&now, &before) != 0;
  };
  SetWindowPos(window, nullptr, 100, 50, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(unchanged()) << "SetWindowPos";
  MoveWindow(window, -20, 40, 800, 500, TRUE);
  EXPECT_TRUE(unchanged()) << "MoveWindow";
  ShowWindow(window, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(unchanged()) << "maximised";
  ShowWindow(window, SW_RESTORE);
  EXPECT_TRUE(unchanged()) << "restored";
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(Backdrop, RoutesTheStartCommandByItsLowWordAndEveryTimer) {
  struct Case {
    WPARAM wParam;
    int starts;
  } cases[] = {
      {100, 1},
      {MAKEWPARAM(100, 1), 1},  // a notification code does not matter
      {MAKEWPARAM(100, 0xffff), 1},
      {101, 0},
      {0x164, 0},               // identifier 356: more than the low byte counts
      {MAKEWPARAM(0, 100), 0},  // 100 as the notification code
  };
  for (const Case& c : cases) {
    int before = startCommands;
    EXPECT_EQ(SendMessageA(window, WM_COMMAND, c.wParam, 0), 0);
    EXPECT_EQ(startCommands - before, c.starts) << std::hex << c.wParam;
  }
  int before = cleanupTimers;
  SendMessageA(window, WM_TIMER, 1, 0);
  SendMessageA(window, WM_TIMER, 42, 0);
  EXPECT_EQ(cleanupTimers - before, 2);
}

TEST_F(Backdrop, SecondRunInTheProcessMakesNoWindow) {
  // The class is taken, so registration fails and the run ends at once.
  std::atomic<bool> done{false};
  int result = -1;
  std::thread second([&] {
    result = RunBackdrop(GetModuleHandleA(nullptr));
    done = true;
  });
  if (!winui::WaitUntil([&] { return done.load(); })) {
    second.detach();
    FAIL() << "a second run did not return";
  }
  second.join();
  EXPECT_EQ(result, 0);
  int windows = 0;
  for (HWND w = FindWindowA("SetupWClass", nullptr); w;
       w = FindWindowExA(nullptr, w, "SetupWClass", nullptr)) {
    ++windows;
  }
  EXPECT_EQ(windows, 1);
}

// Painting alone, into bitmaps: heights the 768-pixel screen cannot give a
// client area, down to the one-pixel bands.
class BackdropPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(keptName, setupState.appName, sizeof keptName);
    memcpy(keptBy, setupState.appBy, sizeof keptBy);
  }
  void TearDown() override {
    memcpy(setupState.appName, keptName, sizeof keptName);
    memcpy(setupState.appBy, keptBy, sizeof keptBy);
  }
  char keptName[sizeof setupState.appName];
  char keptBy[sizeof setupState.appBy];
};

TEST_F(BackdropPaint, BandsFollowTheHeightAndEndInBlack) {
  SetTexts("", "");
  struct Case {
    int height;
    std::vector<std::pair<int, int>> rowBlue;  // row, its blue level
  } cases[] = {
      // 256 bands of 3 pixels; the last one at blue 0.
      {768, {{0, 255}, {2, 255}, {3, 254}, {764, 1}, {765, 0}, {767, 0}}},
      // 300 bands of 2: black from the 256th band on.
      {600, {{1, 255}, {2, 254}, {509, 1}, {510, 0}, {599, 0}}},
      // Below 440 the bands are one pixel, and below 220 as well.
      {439, {{0, 255}, {1, 254}, {254, 1}, {255, 0}, {438, 0}}},
      {219, {{0, 255}, {218, 37}}},
      {880, {{3, 255}, {4, 254}, {879, 36}}},
  };
  for (const Case& c : cases) {
    Image image = PaintInto(320, c.height);
    for (auto [y, blue] : c.rowBlue) {
      EXPECT_EQ(Describe(image.At(0, y)), Describe(RGB(0, 0, blue))) << c.height << " y " << y;
      EXPECT_EQ(Describe(image.At(319, y)), Describe(RGB(0, 0, blue))) << c.height << " y " << y;
    }
  }
}

TEST_F(BackdropPaint, EmptyTextsLeaveThePlainGradient) {
  SetTexts("", "");
  Image image = PaintInto(640, 480);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.At(x, y) != BandColour(y, 480)) {
        FAIL() << "x " << x << " y " << y << ": " << Describe(image.At(x, y));
      }
    }
  }
}

TEST_F(BackdropPaint, ALongNameStaysInsideItsRectangle) {
  SetTexts("An Extraordinarily Long Product Name That Will Not Fit On The Screen", "");
  Image image = PaintInto(640, 480);
  Box white = Find(image, kWhite, 0, image.height);
  Box red = Find(image, kDarkRed, 0, image.height);
  ASSERT_FALSE(white.Empty());
  ASSERT_FALSE(red.Empty());
  // Centred and clipped at both edges; the white stops 4 short of the
  // right edge.
  EXPECT_LT(white.left, 10);
  EXPECT_LE(white.right, image.width - 5);
  EXPECT_GT(white.right, image.width - 20);
  EXPECT_GT(red.right, image.width - 20);
  EXPECT_GE(white.top, 326);
  EXPECT_GE(red.top, 330);
  EXPECT_LT(std::max(white.bottom, red.bottom), 380);
}

// At a higher DPI the name, its shadow and the maker's line grow and move
// with it, so that they read on a screen of 150 or 200 %: the same picture
// as at 96 DPI, scaled.
TEST_F(BackdropPaint, TextsScaleWithTheDpi) {
  SetTexts("Demo Suite", "Demo Software Ltd.");
  const int width = 1600, height = 1200;
  Image base = PaintInto(width, height);
  Box baseName = Find(base, kWhite, 0, 800);
  Box baseBy = Find(base, kWhite, height - 30, height - 10);
  ASSERT_FALSE(baseName.Empty());
  ASSERT_FALSE(baseBy.Empty());
  for (int dpi : {120, 144, 192}) {
    const double scale = dpi / 96.0;
    Image image = PaintInto(width, height, dpi);
    Box name = Find(image, kWhite, 0, 800);
    Box shadow = Find(image, kDarkRed, 0, 800);
    ASSERT_FALSE(name.Empty()) << dpi;
    EXPECT_GE(name.top, 326 * scale - 1) << dpi;
    EXPECT_LT(std::max(name.bottom, shadow.bottom), 380 * scale) << dpi;
    EXPECT_NEAR(name.bottom - name.top, (baseName.bottom - baseName.top) * scale, 3 * scale) << dpi;
    EXPECT_NEAR(name.right - name.left, (baseName.right - baseName.left) * scale, 6 * scale) << dpi;
    EXPECT_EQ(shadow.bottom - name.bottom, static_cast<int>(4 * scale)) << dpi;
    Box by = Find(image, kWhite, height - static_cast<int>(30 * scale), height);
    ASSERT_FALSE(by.Empty()) << dpi;
    EXPECT_GE(by.left, 20 * scale - 1) << dpi;
    EXPECT_NEAR(by.right - by.left, (baseBy.right - baseBy.left) * scale, 4 * scale) << dpi;
  }
}
