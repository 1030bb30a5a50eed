/*
 * Builds setup programs out of a stub image and described entries, and reads back what they leave
 * on disk, in ini files, in shortcuts and in message boxes. SetupImage appends encoded entries to
 * the stub's bytes, Sealed then fills the seal over the finished result, and WriteSetup puts it on
 * disk, so the calls belong in that order. The remaining helpers mostly wrap Win32 calls and turn
 * a failure into an empty or marked value or a recorded test failure. State kept between calls is
 * the cached stub length and, on disk, the test folders and the runonce log.
 */
#include "tests/wine/fixture.h"

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "src/format/entry.h"
#include "src/format/image.h"
#include "src/format/seal.h"
#include "src/format/zstd_block.h"
#include "tools/uidrive/winui.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/codec/zstd_codec.h"
#include "tools/vlpack/pack/archive_writer.h"

namespace fixture {

std::string StubPath() { return VL_STUB_PATH; }

// The static is filled on the first call and kept for the whole run, so the stub file is read for
// its length once.
uint32_t StubLength() {
  static const uint32_t length = [] {
    const std::string image = ReadBytes(StubPath());
    return StubImageLength(reinterpret_cast<const uint8_t*>(image.data()),
                           static_cast<uint32_t>(image.size()), image.size());
  }();
  return length;
}

// The four bytes at 0x3C hold the PE header's offset, low byte first, so the loop runs from the
// highest down. From there, 4 bytes of signature and 20 of file header lead to the optional
// header, whose CheckSum lies 64 bytes in: an offset of 0x80 gives 128 + 24 + 64 = 216. The image
// must reach at least through byte 0x3F.
size_t CheckSumOffset(const std::string& image) {
  uint32_t pe = 0;
  for (int i = 3; i >= 0; --i) pe = pe << 8 | uint8_t(image[0x3C + i]);
  return pe + 24 + 64;
}

uint32_t PeCheckSum(const std::string& image) {
  const size_t field = CheckSumOffset(image);
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    // The field's four bytes are two words of the sum. i takes even values only, so this skip
    // relies on field being even.
    if (i == field || i == field + 2) continue;
    // An odd last byte counts as the low half of a word whose high half is zero.
    sum += uint8_t(image[i]) | (i + 1 < image.size() ? uint8_t(image[i + 1]) << 8 : 0);
    // Folding the carry back at each step keeps the sum within 16 bits: 0xFFFF + 0xFFFF = 0x1FFFE
    // becomes 0xFFFE + 1 = 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return uint32_t(sum + image.size());
}

// Works depth first, because RemoveDirectoryA takes only an empty folder. A missing folder is no
// error: the search fails, and so does the final removal, quietly.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // In a do-while, continue still evaluates the condition, so the search moves on. Without
      // this test "." would recurse without end and ".." would climb out of the folder.
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      // DeleteFileA refuses a read-only file. The directory test below uses the attributes found
      // by the search, which this call leaves as they were.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(dir.c_str());
}

// A missing folder and an empty one both give an empty list.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// Works only while a test runs, as the name comes from the current test's info. A second call in
// the same test empties the folder again.
std::string TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string("C:\\vltest\\") + info->test_suite_name() + "." + info->name();
  // Parameterised tests carry '/' in their names.
  for (char& c : dir) {
    if (c == '/') c = '_';
  }
  RemoveTree(dir);
  // CreateDirectoryA makes one level at a time, so the parent comes first; that it may exist
  // already is ignored.
  CreateDirectoryA("C:\\vltest", nullptr);
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as "", the same as an empty one; RunOnceStarts relies on this
// when no log exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// True for folders as well as files.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The first call measures, the second converts. With an explicit length no terminator is counted,
// so n is the exact size. Empty text returns early because the API fails on a length of zero.
std::string U8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

void WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << U8(path);
  DWORD done = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(file);
}

std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD done = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(file);
  return bytes;
}

bool ExistsWide(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Returns a zero stamp when the file's attributes cannot be read.
FILETIME LastWriteTime(const std::string& path) {
  FILETIME stamp = {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    stamp = data.ftLastWriteTime;
  }
  return stamp;
}

// For example, date 0x50CF and time 0x4BC0 stand for 2020-06-15 09:30:00.
FILETIME FileTimeOf(uint16_t dosDate, uint16_t dosTime) {
  FILETIME stamp = {};
  DosDateTimeToFileTime(dosDate, dosTime, &stamp);
  return stamp;
}

std::string Mixed(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Stretches are 4096 bytes long, and stretches 0, 3, 6 and so on are noise, so a size up to
    // 4096 is noise alone. The letters depend on position, not on the seed: at i = 4096, (28672 +
    // 315) % 26 = 23 gives 'x'.
    out[i] = (i / 4096) % 3 ? char('a' + (i * 7 + i / 13) % 26) : char(random());
  }
  return out;
}

std::string EncodeEntry(const Entry& entry) {
  EntryHeader header;
  header.name = entry.name;
  header.stamp.date = entry.dosDate;
  header.stamp.time = entry.dosTime;
  header.attributes = entry.attributes;
  header.method = entry.method;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(entry.content.data());
  // A quick level: under Wine the top ones take seconds a megabyte, and
  // the decoder meets the same kinds of blocks either way.
  std::vector<uint8_t> bytes =
      entry.method == kMethodZstd
          ? MakeEntry(header, entry.content.size(), ZstdEncode(data, entry.content.size(), 3))
          : ::EncodeEntry(header, data, entry.content.size());
  return std::string(bytes.begin(), bytes.end());
}

// The entries of a block: the first carries the block's stream, the rest
// none; each keeps its own fields.
// A lone further file (files[0] of kMethodInBlock) goes as it is: with no
// block before it.
static std::string EncodeBlock(const std::vector<Entry>& files) {
  // The parts point into the entries' contents without copying, so files must stay unchanged until
  // the stream is made.
  std::vector<BlockFile> parts;
  for (const Entry& file : files) {
    parts.push_back({reinterpret_cast<const uint8_t*>(file.content.data()), file.content.size()});
  }
  // The first entry's method decides for the whole group, so files must not be empty. When lone
  // holds, no entry gets a stream, even if several were passed.
  const bool lone = files[0].method == kMethodInBlock;
  const bool lzma = files[0].method == kMethodLzmaBlock;
  const std::vector<uint8_t> stream = lone   ? std::vector<uint8_t>()
                                      : lzma ? LzmaEncodeBlock(parts)
                                             : ZstdEncodeBlock(parts, 3);
  std::string out;
  for (size_t i = 0; i < files.size(); ++i) {
    EntryHeader header;
    header.name = files[i].name;
    header.stamp.date = files[i].dosDate;
    header.stamp.time = files[i].dosTime;
    header.attributes = files[i].attributes;
    header.method = kMethodZstd;
    const std::vector<uint8_t> bytes =
        MakeEntry(header, files[i].content.size(), i ? std::vector<uint8_t>() : stream);
    std::string entry(bytes.begin(), bytes.end());
    // The magic tells an entry's place in its block. An LZMA block of three files gets
    // kEntryMagicLzmaBlock, then kEntryMagicInBlock twice; four bytes replace four, so nothing
    // after them moves.
    entry.replace(0, 4,
                  reinterpret_cast<const char*>(i || lone ? kEntryMagicInBlock
                                                : lzma      ? kEntryMagicLzmaBlock
                                                            : kEntryMagicBlock),
                  4);
    out += entry;
  }
  return out;
}

std::string SetupImage(const std::vector<Entry>& entries) {
  std::string image = ReadBytes(StubPath());
  // The stub as built is its image and nothing more.
  EXPECT_EQ(image.size(), StubLength()) << StubPath();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!StartsBlock(entries[i].method) && entries[i].method != kMethodInBlock) {
      image += EncodeEntry(entries[i]);
      continue;
    }
    // Gathers the whole run for one call. With methods LZHUF, Block, InBlock, InBlock, Zstd, i = 1
    // gives end = 4, entries 1 to 3 are encoded together, and i = 3 lets the loop's ++i go on at
    // 4.
    size_t end = i + 1;
    while (end < entries.size() && entries[end].method == kMethodInBlock) ++end;
    image += EncodeBlock(std::vector<Entry>(entries.begin() + i, entries.begin() + end));
    i = end - 1;
  }
  return image;
}

// Works on its own copy of image, which must begin with the stub. The CRC covers everything after
// the stub, so entries must not change once this has run.
std::string Sealed(std::string image, uint32_t methods) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&image[0]);
  const uint32_t stub = StubLength();
  const uint32_t length = static_cast<uint32_t>(image.size() - stub);
  EXPECT_TRUE(FillSealWithMethods(bytes, stub, length, Crc32(0, bytes + stub, length), methods));
  return image;
}

std::string WriteSetup(const std::string& path, const std::string& image) {
  WriteBytes(path, image);
  return path;
}

std::vector<std::string> SectionLines(const std::string& iniPath, const std::string& section) {
  // A buffer that the section fills to two short of its end was too small.
  std::vector<char> buffer(65536);
  DWORD n;
  while ((n = GetPrivateProfileSectionA(section.c_str(), buffer.data(),
                                        static_cast<DWORD>(buffer.size()), iniPath.c_str())) ==
         buffer.size() - 2) {
    buffer.resize(buffer.size() * 4);
  }
  std::vector<std::string> lines;
  // Each string ends in a zero byte, which the + 1 steps over. "a=1" and "bc=2" give n = 9, and i
  // goes 0, 4, 9. A missing section gives n = 0 and no lines.
  for (DWORD i = 0; i < n; i += static_cast<DWORD>(lines.back().size()) + 1) {
    lines.emplace_back(&buffer[i]);
  }
  return lines;
}

// The operation may show one box at most: only the first is answered before join waits for it to
// return.
int RunAnswering(const std::function<int()>& operation, ShownBox* box, int button) {
  int result = -1;
  // Manual reset keeps the event signalled once the operation is done, so repeated waits all see
  // it.
  HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    result = operation();
    SetEvent(finished);
  });
  // The event stands in for a process handle: the wait gives up when the
  // operation has returned without showing anything.
  winui::Process self{finished, GetCurrentProcessId()};
  *box = ShownBox();
  if (HWND shown = winui::WaitForDialog(self)) {
    box->shown = true;
    box->caption = winui::WindowText(shown);
    box->text = winui::MessageText(shown);
    box->yesNo = winui::Control(shown, IDYES) && winui::Control(shown, IDNO) &&
                 !winui::Control(shown, IDOK);
    HWND icon = winui::Control(shown, 0x440);  // the message box's icon control
    // LoadIconA returns a shared handle for a system icon, so comparing handles is enough to
    // recognise it.
    box->warningIcon = icon && reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0)) ==
                                   LoadIconA(nullptr, IDI_WARNING);
    if (!winui::PressButton(shown, button) && !winui::PressButton(shown, IDOK)) {
      winui::PressButton(shown, IDNO);
    }
  }
  // The worker uses result and finished by reference, so it must end before the handle is closed
  // and the result is read.
  worker.join();
  CloseHandle(finished);
  return result;
}

Link ReadLink(const std::string& file) {
  Link link;
  CoInitialize(nullptr);
  IShellLinkA* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shell)))) {
    return link;
  }
  IPersistFile* persist = nullptr;
  shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
  if (persist && SUCCEEDED(persist->Load(wide, STGM_READ))) {
    link.loaded = true;
    char text[1024] = {};
    // SLGP_RAWPATH gives the path as stored, with environment variables unexpanded.
    shell->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
    link.path = text;
    // Cleared so that a failed GetDescription leaves an empty description instead of the path.
    text[0] = 0;
    shell->GetDescription(text, sizeof text);
    link.description = text;
  }
  if (persist) persist->Release();
  shell->Release();
  return link;
}

static std::string RunOnceLog() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, sizeof dir);
  return std::string(dir) + "\\runonce.log";
}

// Call this before the action under test, since it deletes the log that RunOnceStarts reads.
void PlaceRunOnceStandIn() {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  EXPECT_TRUE(CopyFileA(VL_RUNONCE_STANDIN, (std::string(system) + "\\runonce.exe").c_str(), FALSE))
      << VL_RUNONCE_STANDIN;
  DeleteFileA(RunOnceLog().c_str());
}

std::vector<std::string> RunOnceStarts() {
  // A start has made its process before the starting call returns; once
  // none runs, every start has written its line.
  EXPECT_TRUE(winui::WaitUntil([] { return !winui::ProcessRunning("runonce.exe"); }))
      << "runonce still running";
  std::vector<std::string> starts;
  std::istringstream lines(ReadBytes(RunOnceLog()));
  // One start is one line; a newline at the end of the log adds no empty entry.
  for (std::string line; std::getline(lines, line);) starts.push_back(line);
  return starts;
}

// Ends with a line break inside [Install], so a test can append more keys or a new section
// directly.
std::string MinimalScript(int fileNum) {
  return "[Install]\r\nDefDir=C:\\Program Files\\Demo\r\nAppName=Demo\r\n"
         "AppBy=from Example Software\r\nCompReg=Example Software\r\nVerNum=1.0\r\n"
         "FileNum=" + std::to_string(fileNum) + "\r\n";
}

}  // namespace fixture
