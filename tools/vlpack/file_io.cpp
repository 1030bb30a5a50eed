#include "tools/vlpack/file_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <streambuf>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <thread>

#include "tools/vlpack/script/unicode_text.h"

std::string Display(const fs::path& path) {
#ifdef _WIN32
  return path.u8string();
#else
  return path.native();
#endif
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Index 0 is the program name. If the split failed, wide is null and the list stays empty.
  for (int i = 1; wide && i < count; ++i) arguments.push_back(fs::path(wide[i]).u8string());
  LocalFree(wide);
  (void)argc;
#else
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
#endif
  return arguments;
}

fs::path ArgumentPath(const std::string& argument) {
#ifdef _WIN32
  return fs::u8path(argument);
#else
  return fs::path(argument);
#endif
}

FilePtr OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  // Widening char by char is enough because fopen modes are plain ASCII.
  std::wstring wide(mode, mode + std::strlen(mode));
  return FilePtr(_wfopen(path.c_str(), wide.c_str()));
#else
  return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

std::string LastErrorText() { return std::strerror(errno); }

namespace {

// Shared by both ReadWholeFile overloads. The buffer is cleared only once the file is open, so a
// failed open leaves the old contents, while a failed read leaves the bytes read so far.
template <typename Buffer>
bool ReadInto(const fs::path& path, Buffer* data, std::string* error) {
  FilePtr file = OpenFile(path, "rb");
  if (!file) {
    *error = "cannot open: " + LastErrorText();
    return false;
  }
  data->clear();
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    data->insert(data->end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file.get())) {
    *error = "cannot read: " + LastErrorText();
    return false;
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* data, std::string* error) {
  // Size the buffer once for ordinary files; the loop still copes with
  // files that change size while they are read.
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // The size is a hint: if it is unknown or reaches 2^40 bytes, nothing is reserved and the buffer
  // grows as data arrives.
  if (!ec && size < (uintmax_t(1) << 40)) data->reserve(static_cast<size_t>(size));
  return ReadInto(path, data, error);
}

bool ReadWholeFile(const fs::path& path, std::string* data, std::string* error) {
  return ReadInto(path, data, error);
}

std::string OutputProblem(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the path itself, so a link is seen as a link even when its target is
  // missing. A path that does not exist passes all three tests below.
  fs::file_status status = fs::symlink_status(path, ec);
  if (fs::is_symlink(status)) return "is a symbolic link; refused, name the file itself";
  if (fs::is_directory(status)) return "is a folder; give a file name";
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return "is a device, pipe or socket, not a regular file; refused";
  }
  fs::path parent = path.parent_path();
  // An empty parent means the current folder. is_directory follows links, so a linked folder is
  // accepted here.
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    return "its folder " + Display(parent) + " does not exist; create it first";
  }
  return std::string();
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // With an error code, equivalent returns false instead of throwing, so a missing file counts as
  // not the same.
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

#ifdef _WIN32

namespace {

// FILETIME counts 100 ns units from 1601-01-01.
const int64_t kFileTimeToUnix = 116444736000000000LL;

std::string WindowsErrorText() {
  char text[256];
  DWORD code = GetLastError();
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                      text, sizeof text, nullptr)) {
    return "error " + std::to_string(code);
  }
  std::string result = text;
  // System messages end in a full stop and a line break, which would split the tool's own one-line
  // message.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
    result.pop_back();
  return result;
}

}  // namespace

bool GetFileFacts(const fs::path& path, FileFacts* facts, std::string* error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    *error = "cannot read its attributes: " + WindowsErrorText();
    return false;
  }
  facts->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  int64_t ticks = (int64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                  data.ftLastWriteTime.dwLowDateTime;
  // From 100 ns units to whole seconds: 116444736010000000 gives 1.
  facts->modifiedUtc = (ticks - kFileTimeToUnix) / 10000000;
  facts->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool SetModifiedUtc(const fs::path& path, int64_t utcSeconds, std::string* error) {
  // Only the right to change attributes is requested, as no data is read or written.
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot set its time: " + WindowsErrorText();
    return false;
  }
  int64_t ticks = utcSeconds * 10000000 + kFileTimeToUnix;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  BOOL ok = SetFileTime(file, nullptr, nullptr, &time);
  // The error text is fetched before CloseHandle, which could change the last error.
  if (!ok) *error = "cannot set its time: " + WindowsErrorText();
  CloseHandle(file);
  return ok != 0;
}

bool ApplyDosAttributes(const fs::path& path, uint8_t attributes, std::string* error) {
  DWORD value = 0;
  if (attributes & 0x01) value |= FILE_ATTRIBUTE_READONLY;
  if (attributes & 0x02) value |= FILE_ATTRIBUTE_HIDDEN;
  if (attributes & 0x04) value |= FILE_ATTRIBUTE_SYSTEM;
  if (attributes & 0x20) value |= FILE_ATTRIBUTE_ARCHIVE;
  // This call replaces the whole attribute set, so flags missing from the byte are cleared.
  // FILE_ATTRIBUTE_NORMAL stands for none and is valid only alone. For example, 0x21 gives
  // read-only plus archive.
  if (!SetFileAttributesW(path.c_str(), value ? value : FILE_ATTRIBUTE_NORMAL)) {
    *error = "cannot set its attributes: " + WindowsErrorText();
    return false;
  }
  return true;
}

fs::path SelfPath() {
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  // On failure the length is 0, which makes the returned path empty.
  buffer.resize(length);
  return fs::path(buffer);
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string StoredNameOf(const fs::path& relative) {
  // A name beyond ASCII is stored in UTF-8 and flagged so; an ASCII name
  // is the same bytes in any form.
  std::wstring wide = relative.wstring();
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &result[0], size,
                      nullptr, nullptr);
  return result;
}

// Text for a console: its UTF-8 collected and written as UTF-16 with
// WriteConsoleW, whole characters at a time.
class ConsoleOutput::Writer : public std::streambuf {
 public:
  Writer(std::ostream& stream, HANDLE console)
      : stream_(stream), console_(console), previous_(stream.rdbuf(this)) {}
  ~Writer() override {
    Write(true);
    stream_.rdbuf(previous_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= kFlushAt) Write(false);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    pending_.append(text, static_cast<size_t>(size));
    if (pending_.size() >= kFlushAt) Write(false);
    return size;
  }
  int sync() override {
    Write(false);
    return 0;
  }

 private:
  static const size_t kFlushAt = 4096;

  // Everything up to a character that is still arriving, or all of it at
  // the end; bytes that are not UTF-8 show as U+FFFD.
  void Write(bool all) {
    size_t whole = pending_.size();
    if (!all) {
      size_t lead = whole;
      while (lead > 0 && whole - lead < 3 && (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80)
        --lead;
      if (lead > 0) {
        const unsigned char c = static_cast<unsigned char>(pending_[lead - 1]);
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (lead - 1 + length > whole) whole = lead - 1;
      }
    }
    if (whole == 0) return;
    const int size = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), &wide[0], size);
    for (size_t at = 0; at < wide.size();) {
      // Older consoles take at most some kilobytes per call.
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
      if (!WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || written == 0) break;
      at += written;
    }
    pending_.erase(0, whole);
  }

  std::ostream& stream_;
  HANDLE console_;
  std::streambuf* previous_;
  std::string pending_;
};

namespace {

// The console behind a standard handle, or nullptr for a file, a pipe or
// none.
HANDLE ConsoleOf(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

ConsoleOutput::ConsoleOutput() {
  if (HANDLE console = ConsoleOf(STD_OUTPUT_HANDLE)) {
    std::cout.flush();
    out_.reset(new Writer(std::cout, console));
  }
  if (HANDLE console = ConsoleOf(STD_ERROR_HANDLE)) {
    std::cerr.flush();
    err_.reset(new Writer(std::cerr, console));
  }
}

ConsoleOutput::~ConsoleOutput() {
  std::cout.flush();
  std::cerr.flush();
}

std::string ShownName(const std::string& stored) {
  return IsUnicodeText(stored) ? stored : Display(PathOfStoredName(stored));
}

fs::path PathOfStoredName(const std::string& stored) {
  if (stored.empty()) return fs::path();
  // UTF-8 for a name setup reads so; else the code page's bytes, as setup
  // reads a name not flagged.
  const UINT codePage = IsUnicodeText(stored) ? CP_UTF8 : CP_ACP;
  int size = MultiByteToWideChar(codePage, 0, stored.c_str(), static_cast<int>(stored.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, stored.c_str(), static_cast<int>(stored.size()), &wide[0], size);
  return fs::path(wide);
}

#else  // POSIX

bool GetFileFacts(const fs::path& path, FileFacts* facts, std::string* error) {
  struct stat info;
  // stat follows links, so the facts are those of the file a link leads to.
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot read its attributes: " + LastErrorText();
    return false;
  }
  facts->size = static_cast<uint64_t>(info.st_size);
  facts->modifiedUtc = static_cast<int64_t>(info.st_mtime);
  // One write bit is enough to count as writable: mode 0444 is read-only, 0464 is not.
  facts->readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return true;
}

bool SetModifiedUtc(const fs::path& path, int64_t utcSeconds, std::string* error) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = static_cast<time_t>(utcSeconds);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    *error = "cannot set its time: " + LastErrorText();
    return false;
  }
  return true;
}

bool ApplyDosAttributes(const fs::path& path, uint8_t attributes, std::string* error) {
  if (!(attributes & 0x01)) return true;
  std::error_code ec;
  // Only the write bits are removed and the rest of the mode stays: 0755 becomes 0555.
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
  if (ec) {
    *error = "cannot make it read-only: " + ec.message();
    return false;
  }
  return true;
}

fs::path SelfPath() {
  std::error_code ec;
  // The link leads to the running executable; where it cannot be read, the path returned is empty.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

class ConsoleOutput::Writer {};

ConsoleOutput::ConsoleOutput() {}

ConsoleOutput::~ConsoleOutput() {}

std::string ShownName(const std::string& stored) { return stored; }

std::string StoredNameOf(const fs::path& relative) {
  // Only the separators change, and the other bytes are stored as they are: docs/a.txt becomes
  // docs\a.txt.
  std::string name = relative.generic_string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

fs::path PathOfStoredName(const std::string& stored) {
  std::string name = stored;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return fs::path(name);
}

#endif


std::string ShellQuoted(const fs::path& path) {
#ifdef _WIN32
  // No Windows path holds a double quote.
  return "\"" + path.u8string() + "\"";
#else
  std::string quoted = "'";
  for (char c : path.native()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

int RunCommand(const std::string& line, std::string* output) {
#ifdef _WIN32
  // Both output handles on one pipe, so that the text keeps its order;
  // cmd.exe by its full path, never searched for, and /s so that it takes
  // the line between the outer quotes as it stands.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring shell = std::wstring(system, n < MAX_PATH ? n : 0) + L"\\cmd.exe";
  std::wstring command = L"cmd.exe /d /s /c \"" + fs::u8path(line).wstring() + L"\"";
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(shell.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) output->append(buffer, got);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  // Grouped, so that the redirection takes the output of every command in
  // the line; the line ends before the parenthesis, so that a comment in it
  // cannot take that.
  const std::string grouped = "(" + line + "\n) 2>&1";
  FILE* pipe = popen(grouped.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, got);
  const int status = pclose(pipe);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

unsigned UsableCores() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
    unsigned count = 0;
    for (; process; process &= process - 1) ++count;
    return count;
  }
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}
