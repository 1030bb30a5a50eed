#include "tools/vlpack/file_io.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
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
  std::wstring wide(mode, mode + std::strlen(mode));
  return FilePtr(_wfopen(path.c_str(), wide.c_str()));
#else
  return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

std::string LastErrorText() { return std::strerror(errno); }

namespace {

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
  if (!ec && size < (uintmax_t(1) << 40)) data->reserve(static_cast<size_t>(size));
  return ReadInto(path, data, error);
}

bool ReadWholeFile(const fs::path& path, std::string* data, std::string* error) {
  return ReadInto(path, data, error);
}

bool WriteWholeFile(const fs::path& path, const void* data, size_t size, std::string* error) {
  FilePtr file = OpenFile(path, "wb");
  if (!file) {
    *error = "cannot create: " + LastErrorText();
    return false;
  }
  if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  if (std::fclose(file.release()) != 0) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  return true;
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
  facts->modifiedUtc = (ticks - kFileTimeToUnix) / 10000000;
  facts->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool SetModifiedUtc(const fs::path& path, int64_t utcSeconds, std::string* error) {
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
  if (!SetFileAttributesW(path.c_str(), value ? value : FILE_ATTRIBUTE_NORMAL)) {
    *error = "cannot set its attributes: " + WindowsErrorText();
    return false;
  }
  return true;
}

fs::path SelfPath() {
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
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
  if (wide.empty()) return std::string();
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
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot read its attributes: " + LastErrorText();
    return false;
  }
  facts->size = static_cast<uint64_t>(info.st_size);
  facts->modifiedUtc = static_cast<int64_t>(info.st_mtime);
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
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string StoredNameOf(const fs::path& relative) {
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

PendingFile::PendingFile(fs::path target) : target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += ".vlpack-tmp";
}

PendingFile::~PendingFile() {
  if (committed_) return;
  file_.reset();
  std::error_code ec;
  fs::remove(temporary_, ec);
}

bool PendingFile::Open(std::string* error) {
  file_ = OpenFile(temporary_, "wb");
  if (!file_) {
    *error = "cannot create " + Display(temporary_) + ": " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::Write(const void* data, size_t size, std::string* error) {
  if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  written_ += size;
  return true;
}

bool PendingFile::Rewrite(uint64_t offset, const void* data, size_t size, std::string* error) {
  if (offset + size > written_ || std::fseek(file_.get(), long(offset), SEEK_SET) != 0 ||
      std::fwrite(data, 1, size, file_.get()) != size || std::fseek(file_.get(), 0, SEEK_END) != 0) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::Commit(std::string* error) {
  if (std::fclose(file_.release()) != 0) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    *error = "cannot put the output in place: " + ec.message();
    return false;
  }
  committed_ = true;
  return true;
}
