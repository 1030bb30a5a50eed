// Shared helpers of the Windows-side tests: scratch folders, files, and
// setup programs packed from entries the test describes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/format/method.h"

namespace fixture {

std::string StubPath();
// The image length of the stub under test, read from its headers as setup
// reads it: where a packed setup's first entry starts.
uint32_t StubLength();

// Where an image's PE CheckSum lies, and the checksum of the image computed
// here in 16-bit words as the format describes it, that field read as zero.
size_t CheckSumOffset(const std::string& image);
uint32_t PeCheckSum(const std::string& image);

// Deletes a folder with everything in it, read-only files included.
void RemoveTree(const std::string& dir);

// The names in a folder, "." and ".." left out, in the order found.
std::vector<std::string> Listing(const std::string& dir);

// A fresh, empty folder for the running test: C:\vltest\<suite>.<test>.
std::string TestDir();

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Texts and paths beyond the code page: UTF-8 to UTF-16 and back, and
// files named in UTF-16, so that a test never goes through the code page.
std::string U8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);
void WriteWide(const std::wstring& path, const std::string& bytes);
std::string ReadWide(const std::wstring& path);  // "<missing>" when it cannot
bool ExistsWide(const std::wstring& path);

// File attributes, or INVALID_FILE_ATTRIBUTES.
DWORD Attributes(const std::string& path);
// Raw file times: the stub sets a stored DOS stamp without any zone
// conversion, so tests compare these, never local clock times.
FILETIME LastWriteTime(const std::string& path);
FILETIME FileTimeOf(uint16_t dosDate, uint16_t dosTime);

inline uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
inline uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// One archive entry as a test wants it.
struct Entry {
  std::string name;
  std::string content;
  uint16_t dosDate = DosDate(2020, 6, 15);
  uint16_t dosTime = DosTime(9, 30, 0);
  uint8_t attributes = 0x20;
  // Or kMethodZstd; kMethodBlock starts a Zstandard block (kMethodLzmaBlock
  // an LZMA block) that takes the kMethodInBlock entries right after it.
  int method = kMethodLzhuf;
};

// size bytes of runs of text-like letters between stretches of noise
// (seeded): work for both a match finder and the entropy coders.
std::string Mixed(size_t size, unsigned seed);

// The bytes of one entry: magic, size, stamp, attributes, name, unpacked
// size and the stream, LZHUF or Zstandard as the entry's method says.
std::string EncodeEntry(const Entry& entry);

// The stub image followed by the given entries.
std::string SetupImage(const std::vector<Entry>& entries);

// The image with its stub's seal record filled for the entries after the
// stub, as vlpack build leaves it; methods: the seal's methods field, as
// build fills it for entries of other methods than LZHUF.
std::string Sealed(std::string image, uint32_t methods = 0);

// Writes a setup program at path; returns path.
std::string WriteSetup(const std::string& path, const std::string& image);

// The uninstall log and other sections as the profile functions list
// them: one "key=value" line a key, in file order.
std::vector<std::string> SectionLines(const std::string& iniPath, const std::string& section);
inline std::vector<std::string> LogLines(const std::string& script) {
  return SectionLines(script, "Uninstall");
}

// A message box that an operation showed while it ran.
struct ShownBox {
  bool shown = false;
  std::string caption, text;
  bool yesNo = false;        // Yes and No buttons, no OK
  bool warningIcon = false;  // the system's warning icon
};

// Runs the operation on a second thread, so that a message box it shows
// can be read and answered from here the way a user would: with button
// when the box has it, else OK, else No. Returns the operation's result.
int RunAnswering(const std::function<int()>& operation, ShownBox* box, int button = IDOK);

// A shortcut file as the shell-link object reads it back.
struct Link {
  bool loaded = false;
  std::string path, description;
};
Link ReadLink(const std::string& file);

// The stand-in for the system's runonce program, copied where a program of
// this test's architecture looks for it: the system folder (which a 32-bit
// process sees redirected to its own). Forgets earlier starts.
void PlaceRunOnceStandIn();

// The arguments of each start of the stand-in so far, one text a start, read
// once no copy of it is running any more.
std::vector<std::string> RunOnceStarts();

// Scripts and licences that most tests need.
std::string MinimalScript(int fileNum = 0);
const char* const kLicense = "Licence text.\r\nUse at your own risk.\r\n";

}  // namespace fixture
