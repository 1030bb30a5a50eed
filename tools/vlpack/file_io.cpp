/*
 * Does the tool's platform work in two variants, Windows and POSIX: paths from arguments and
 * stored names, whole-file reads, file times and attributes, and output through a temporary file.
 * A PendingFile is used in the order Open, Write, Commit, with WriteAt and ReadAt allowed in
 * between. While it is open, its temporary path also sits in one global buffer, from which the
 * signal handler deletes the file. Functions with an error argument return false on failure and
 * put the reason there.
 */
#include "tools/vlpack/file_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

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
  // Setup reads stored names in the system's ANSI code page.
  std::wstring wide = relative.wstring();
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // The conversion calls treat a zero length as an error, so an empty name returns early.
  if (wide.empty()) return std::string();
  // The first call only measures. With an explicit length no terminator is counted, so the result
  // has exactly the size of the name.
  int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), &result[0], size,
                      nullptr, nullptr);
  return result;
}

fs::path PathOfStoredName(const std::string& stored) {
  if (stored.empty()) return fs::path();
  int size = MultiByteToWideChar(CP_ACP, 0, stored.c_str(), static_cast<int>(stored.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, stored.c_str(), static_cast<int>(stored.size()), &wide[0], size);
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

namespace {

// The temporary file being written, for the signal handler: plain storage,
// since a handler may not allocate.
#ifdef _WIN32
wchar_t g_pending[32768];
#else
// There is a single slot, so the handler knows only the file registered last.
char g_pending[4096];
#endif
// volatile sig_atomic_t is the type a handler may read while the main code is writing it.
volatile sig_atomic_t g_pendingSet = 0;

extern "C" void RemovePendingAndDie(int signal) {
  if (g_pendingSet) {
#ifdef _WIN32
    _wunlink(g_pending);
#else
    unlink(g_pending);
#endif
  }
  // With the default action restored, raising the signal again ends the process by that signal, so
  // its parent sees the true cause rather than a normal exit.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installed before the first temporary file exists, so that no signal can
// come between its creation and its registration with the default action.
void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::signal(SIGINT, RemovePendingAndDie);
  std::signal(SIGTERM, RemovePendingAndDie);
#ifndef _WIN32
  std::signal(SIGHUP, RemovePendingAndDie);
#endif
}

void RegisterPending(const fs::path& path) {
  // Cleared before the copy and set after it, so the handler cannot use a half-written path.
  g_pendingSet = 0;
  const auto& native = path.native();
  // The terminator needs room too: with 4096 elements the longest path that fits has 4095. A
  // longer one stays unregistered, and only the destructor removes its file.
  if (native.size() >= sizeof g_pending / sizeof g_pending[0]) return;
  std::copy(native.begin(), native.end(), g_pending);
  g_pending[native.size()] = 0;
  g_pendingSet = 1;
}

void UnregisterPending() { g_pendingSet = 0; }

// Creates the file only if it does not exist, open for reading and writing.
FilePtr CreateNew(const fs::path& path) {
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
  return FilePtr(fd < 0 ? nullptr : _fdopen(fd, "w+b"));
#else
  // O_EXCL makes an existing name fail with EEXIST, which Open relies on to try the next one. The
  // umask narrows mode 0666.
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  // Unlike fopen, fdopen does not truncate for "w"; the mode must only agree with the descriptor's
  // read and write access.
  return FilePtr(fd < 0 ? nullptr : fdopen(fd, "w+b"));
#endif
}

}  // namespace

PendingFile::PendingFile(fs::path target) : target_(std::move(target)) {}

PendingFile::~PendingFile() {
  // temporary_ is empty if Open was not called or failed, so there is nothing to remove.
  if (committed_ || temporary_.empty()) return;
  UnregisterPending();
  // Closed before removal, since Windows does not normally delete an open file. After a failed
  // Commit the handle is already gone and this does nothing.
  file_.reset();
  std::error_code ec;
  fs::remove(temporary_, ec);
}

bool PendingFile::Open(std::string* error) {
  std::string problem = OutputProblem(target_);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  InstallSignalHandlers();
  const fs::path folder = target_.parent_path();
  // For setup.exe in process 1234 the first name is .setup.exe.vlpack-1234-0. Being in the
  // target's own folder, it can be renamed without crossing file systems.
  const std::string stem = "." + target_.filename().string() + ".vlpack-";
  for (unsigned attempt = 0; attempt < 100 && !file_; ++attempt) {
#ifdef _WIN32
    unsigned long id = GetCurrentProcessId();
#else
    unsigned long id = static_cast<unsigned long>(getpid());
#endif
    temporary_ = folder / (stem + std::to_string(id) + "-" + std::to_string(attempt));
    // Registered first: a signal right after the creation still finds it.
    // The name holds this process's id, so it is no one else's file.
    RegisterPending(temporary_);
    file_ = CreateNew(temporary_);
    // Only a name already taken is worth another attempt; other errors, such as a missing
    // permission, would recur.
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    UnregisterPending();
    // The last name tried may belong to a file this object did not create; with the path cleared,
    // the destructor leaves it alone.
    temporary_.clear();
    *error = "cannot create it: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::Write(const void* data, size_t size, std::string* error) {
  if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  // Advances only after a complete write. It is both the append position and the upper limit for
  // WriteAt and ReadAt.
  written_ += size;
  return true;
}

bool PendingFile::Seek(uint64_t offset) {
#ifdef _WIN32
  // The 64-bit call is needed because long, which fseek takes, has 32 bits on Windows.
  return _fseeki64(file_.get(), static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool PendingFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string* error) {
  // Only bytes already written may be changed: with 100 written, offset 96 takes 4 bytes but not
  // 5. The last Seek returns to the end, where the next Write must continue.
  if (offset + size > written_ || !Seek(offset) ||
      std::fwrite(data, 1, size, file_.get()) != size || !Seek(written_)) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::ReadAt(uint64_t offset, void* data, size_t size, std::string* error) {
  // A stream open for both needs a flush or seek when going from writing to reading, and a seek
  // before writing again; the closing Seek provides the latter.
  if (offset + size > written_ || std::fflush(file_.get()) != 0 || !Seek(offset) ||
      std::fread(data, 1, size, file_.get()) != size || !Seek(written_)) {
    *error = "cannot read it back: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::Commit(std::string* error, bool replace) {
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
  // release() hands over the handle so that the result can be checked and the deleter does not
  // close it twice. Nothing can be written after this call, even if it fails.
  if (std::fclose(file_.release()) != 0) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  std::error_code ec;
  // Open lets an existing regular file pass, so replace = false takes effect here. A link counts
  // as existing even if its target is missing.
  if (!replace && fs::exists(fs::symlink_status(target_, ec))) {
    *error = "exists already; not replaced";
    return false;
  }
  fs::rename(temporary_, target_, ec);
  if (ec) {
    // Windows does not rename over a read-only file.
    std::error_code removed;
    // If the removal fails, ec keeps the first rename's error for the message; otherwise the
    // second rename sets it anew.
    if (replace && fs::remove(target_, removed)) fs::rename(temporary_, target_, ec);
  }
  if (ec) {
    *error = "cannot put it in place: " + ec.message();
    // committed_ is still false, so the destructor removes the temporary file.
    return false;
  }
  // The temporary name no longer exists after the rename, so the handler has nothing left to
  // delete.
  UnregisterPending();
  committed_ = true;
  return true;
}
