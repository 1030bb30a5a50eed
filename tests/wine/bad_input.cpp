/*
 * Packs setup programs for the tests, then plays the user against the message boxes they show.
 * Text from Script becomes the first entry of the image that WriteProductSetup writes, and
 * ExpectMessagesThenExit follows the started process until it ends. Program groups, the uninstall
 * key and the uninstaller copy lie outside a test's own folder, so RemoveProduct has to clear the
 * first two between runs. Failures are recorded without stopping the test, so a helper still
 * returns after one.
 */
#include "tests/wine/bad_input.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "tests/wine/setup_flow.h"

namespace bad {

// fileNum is text and is not checked against the payload, so a test can state a wrong count on
// purpose.
std::string Script(const std::string& appName, const std::string& defDir,
                   const std::string& fileNum, const std::string& more) {
  return "[Install]\r\nDefDir=" + defDir + "\r\nAppName=" + appName +
         "\r\nAppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\nFileNum=" +
         fileNum + "\r\n" + more;
}

std::string WriteProductSetup(const std::string& dir, const std::string& script,
                              const std::vector<fixture::Entry>& payload) {
  std::vector<fixture::Entry> entries = {{"Uninstal.inf", script}, {"License.txt", fixture::kLicense}};
  entries.insert(entries.end(), payload.begin(), payload.end());
  // Zstandard entries and blocks of either method are read as such only
  // where the seal names them.
  uint32_t methods = 0;
  for (const fixture::Entry& entry : payload) {
    if (entry.method == kMethodZstd) methods |= kSealMethodZstd;
    // A block bit goes with the Zstandard bit, since setup treats a seal naming blocks alone as
    // damage. A payload of one kMethodBlock entry thus gives kSealMethodZstd | kSealMethodBlocks.
    if (entry.method == kMethodBlock) methods |= kSealMethodZstd | kSealMethodBlocks;
    if (entry.method == kMethodLzmaBlock) methods |= kSealMethodZstd | kSealMethodLzmaBlocks;
  }
  const std::string image = fixture::SetupImage(entries);
  // With no such entry methods stays 0 and the image is written unsealed.
  return fixture::WriteSetup(dir + "\\Setup.exe", methods ? fixture::Sealed(image, methods) : image);
}

std::string RawEntry(const std::string& name, uint32_t unpackedSize, const std::string& stream) {
  std::string entry(kEntryFixedSize + name.size() + stream.size(), '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(&entry[0]);
  for (int i = 0; i < 4; ++i) p[i] = kEntryMagic[i];
  WriteLe32(p + kEntrySizeOffset, static_cast<uint32_t>(entry.size()));
  WriteLe16(p + kDosDateOffset, fixture::DosDate(2020, 6, 15));
  WriteLe16(p + kDosTimeOffset, fixture::DosTime(9, 30, 0));
  p[kAttributeOffset] = 0x20;
  // The length field is one byte, so a name may have at most 255 characters.
  p[kNameLengthOffset] = static_cast<uint8_t>(name.size());
  // Both replace calls swap equal lengths, so the string keeps its size and p stays valid.
  entry.replace(kNameOffset, name.size(), name);
  // The unpacked size follows the name, so its place shifts with the name's length. It is stored
  // as given and need not match the stream.
  WriteLe32(p + kNameOffset + name.size(), unpackedSize);
  entry.replace(kEntryFixedSize + name.size(), stream.size(), stream);
  return entry;
}

// A message box: a dialog with the static text control every box has.
static HWND WaitForMessageBox(const winui::Process& process) {
  return winui::WaitForWindow(process, [](HWND w) {
    return winui::ClassName(w) == "#32770" && GetDlgItem(w, 0xFFFF) != nullptr;
  });
}

void ExpectMessagesThenExit(
    winui::Process& process, const std::vector<Message>& messages,
    const std::function<bool(const std::string& caption, const std::string& text)>& alsoRetried) {
  for (const Message& expected : messages) {
    HWND box = WaitForMessageBox(process);
    // A box with the expected text is never offered to alsoRetried, so an expected message cannot
    // be retried away.
    while (box && alsoRetried && winui::MessageText(box) != expected.text &&
           alsoRetried(winui::WindowText(box), winui::MessageText(box))) {
      winui::PressButton(box, IDRETRY);
      // The box must be gone before the next search, or the same one would be found again.
      winui::WaitUntil([&] { return !IsWindow(box); });
      box = WaitForMessageBox(process);
    }
    if (!box) {
      ADD_FAILURE() << "not shown: " << expected.caption << ": " << winui::Escaped(expected.text)
                    << "\nthe program: " << winui::DescribeProcess(process);
      break;
    }
    EXPECT_EQ(winui::WindowText(box), expected.caption);
    EXPECT_EQ(winui::MessageText(box), expected.text);
    // Runs after the box is read but before it is answered, while the program still waits.
    if (expected.first) expected.first();
    winui::PressButton(box, expected.button);
    winui::WaitUntil([&] { return !IsWindow(box); });
  }
  if (HWND extra = WaitForMessageBox(process)) {
    ADD_FAILURE() << "also shown: " << winui::WindowText(extra) << ": "
                  << winui::Escaped(winui::MessageText(extra));
    // A box without an OK button is answered with No, so that the program can go on to its end.
    if (!winui::PressButton(extra, IDOK)) winui::PressButton(extra, IDNO);
  }
  EXPECT_EQ(winui::WaitForExit(process), 0);
}

Message Completion(const std::string& appName) {
  return {"Setup Complete",
          appName + " Setup is complete.  To run " + appName +
              ", click its menu\nitem on the Start Menu.  If you need help getting started,\n"
              "click the " + appName + " Help menu item there."};
}

std::string GroupFolder(const std::string& appName) {
  return flow::WindowsDir() + "\\Start Menu\\Programs\\" + appName;
}

std::string FolderOfLength(const std::string& base, size_t length) {
  std::string dir = base;
  EXPECT_LT(dir.size() + 2, length) << dir;
  while (dir.size() < length) {
    // Folder names of at most 60 characters, none shorter than 2.
    size_t left = length - dir.size() - 1;
    // Holding back 3 leaves room for a backslash and a name of at least 2. With 61 left, take is
    // 58 and the next round has 61 - 58 - 1 = 2; taking 60 would leave 0, an empty name.
    size_t take = left <= 60 ? left : std::min<size_t>(60, left - 3);
    dir += "\\" + std::string(take, 'd');
    CreateDirectoryA(dir.c_str(), nullptr);
  }
  EXPECT_TRUE(fixture::Exists(dir)) << dir.size();
  return dir;
}

void RemoveProduct(const std::string& appName) {
  const std::string group = GroupFolder(appName);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((group + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The results are ignored: the entries "." and ".." cannot be deleted, and a product never
      // installed has nothing to remove.
      DeleteFileA((group + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Succeeds only on an empty folder, hence after the deletions and once the search handle is
  // closed.
  RemoveDirectoryA(group.c_str());
  RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                 ("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName).c_str());
}

void PlaceUninstaller() {
  fixture::WriteBytes(flow::WindowsDir() + "\\Vluninst.exe",
                      fixture::ReadBytes(fixture::StubPath()));
}

}  // namespace bad
