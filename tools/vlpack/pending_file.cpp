#include "tools/vlpack/pending_file.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The temporary files being written, for the signal handler: plain
// storage, since a handler may not allocate. A signed build has a few at
// once (the setup as packed, the stub or the setup being signed).
const int kPendingSlots = 4;
#ifdef _WIN32
wchar_t g_pending[kPendingSlots][32768];
#else
char g_pending[kPendingSlots][4096];
#endif
volatile sig_atomic_t g_pendingSet[kPendingSlots] = {};

extern "C" void RemovePendingAndDie(int signal) {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (!g_pendingSet[slot]) continue;
#ifdef _WIN32
    _wunlink(g_pending[slot]);
#else
    unlink(g_pending[slot]);
#endif
  }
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

// Registers path in a free slot, or in slot when it holds one already;
// returns the slot, -1 when none is free.
int RegisterPending(const fs::path& path, int slot) {
  if (slot < 0) {
    for (int free = 0; free < kPendingSlots && slot < 0; ++free) {
      if (!g_pendingSet[free]) slot = free;
    }
    if (slot < 0) return -1;
  }
  g_pendingSet[slot] = 0;
  const auto& native = path.native();
  if (native.size() >= sizeof g_pending[slot] / sizeof g_pending[slot][0]) return slot;
  std::copy(native.begin(), native.end(), g_pending[slot]);
  g_pending[slot][native.size()] = 0;
  g_pendingSet[slot] = 1;
  return slot;
}

void UnregisterPending(int slot) {
  if (slot >= 0) g_pendingSet[slot] = 0;
}

// Creates the file only if it does not exist, open for reading and writing.
FilePtr CreateNew(const fs::path& path) {
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
  return FilePtr(fd < 0 ? nullptr : _fdopen(fd, "w+b"));
#else
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  return FilePtr(fd < 0 ? nullptr : fdopen(fd, "w+b"));
#endif
}

}  // namespace

PendingFile::PendingFile(fs::path target, std::string suffix)
    : target_(std::move(target)), suffix_(std::move(suffix)) {}

PendingFile::~PendingFile() {
  if (committed_ || temporary_.empty()) return;
  file_.reset();
  std::error_code ec;
  fs::remove(temporary_, ec);
  UnregisterPending(slot_);
}

bool PendingFile::Open(std::string* error) {
  std::string problem = OutputProblem(target_);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  InstallSignalHandlers();
  const fs::path folder = target_.parent_path();
  // Joined as paths: on Windows a narrow string would be read in the code
  // page, and the target's name may hold any character.
  fs::path stem = ".";
  stem += target_.filename();
  stem += ".vlpack-";
  for (unsigned attempt = 0; attempt < 100 && !file_; ++attempt) {
#ifdef _WIN32
    unsigned long id = GetCurrentProcessId();
#else
    unsigned long id = static_cast<unsigned long>(getpid());
#endif
    fs::path name = stem;
    name += std::to_string(id) + "-" + std::to_string(attempt) + suffix_;
    temporary_ = folder / name;
    // Registered first: a signal right after the creation still finds it.
    // The name holds this process's id, so it is no one else's file.
    slot_ = RegisterPending(temporary_, slot_);
    file_ = CreateNew(temporary_);
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    UnregisterPending(slot_);
    slot_ = -1;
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
  written_ += size;
  return true;
}

bool PendingFile::Seek(uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file_.get(), static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool PendingFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string* error) {
  if (offset + size > written_ || !Seek(offset) ||
      std::fwrite(data, 1, size, file_.get()) != size || !Seek(written_)) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::ReadAt(uint64_t offset, void* data, size_t size, std::string* error) {
  if (offset + size > written_ || std::fflush(file_.get()) != 0 || !Seek(offset) ||
      std::fread(data, 1, size, file_.get()) != size || !Seek(written_)) {
    *error = "cannot read it back: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::Close(std::string* error) {
  if (file_ && std::fclose(file_.release()) != 0) {
    *error = "cannot write: " + LastErrorText();
    return false;
  }
  return true;
}

bool PendingFile::Commit(std::string* error, bool replace) {
  if (!Close(error)) return false;
  std::error_code ec;
  if (!replace && fs::exists(fs::symlink_status(target_, ec))) {
    *error = "exists already; not replaced";
    return false;
  }
  fs::rename(temporary_, target_, ec);
  if (ec) {
    // Windows does not rename over a read-only file.
    std::error_code removed;
    if (replace && fs::remove(target_, removed)) fs::rename(temporary_, target_, ec);
  }
  if (ec) {
    *error = "cannot put it in place: " + ec.message();
    return false;
  }
  UnregisterPending(slot_);
  committed_ = true;
  return true;
}
