// An output file that is put in place only when it is complete.
#pragma once

#include <cstdint>
#include <string>

#include "tools/vlpack/file_io.h"

// Writes a new file under a temporary name beside it and puts it in place
// only on Commit, so a failed or interrupted run leaves the old file as it
// was and no half-written output behind: the temporary file goes with the
// object, and on SIGINT or SIGTERM before the process ends. Messages name
// the target, never the temporary file.
class PendingFile {
 public:
  // suffix ends the temporary file's name (".exe" for a signing tool).
  explicit PendingFile(fs::path target, std::string suffix = std::string());
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Open(std::string* error);
  bool Write(const void* data, size_t size, std::string* error);
  // Rewrites bytes already written (sizes known only afterwards), and reads
  // them back; the next Write still appends.
  bool WriteAt(uint64_t offset, const void* data, size_t size, std::string* error);
  bool ReadAt(uint64_t offset, void* data, size_t size, std::string* error);
  // Closes the file, which another program may then change at
  // Temporary(); no Write, WriteAt or ReadAt after it.
  bool Close(std::string* error);
  const fs::path& Temporary() const { return temporary_; }
  // Puts the file in place; replace allows an existing target.
  bool Commit(std::string* error, bool replace = true);
  uint64_t Written() const { return written_; }

 private:
  bool Seek(uint64_t offset);

  fs::path target_;
  std::string suffix_;
  fs::path temporary_;
  int slot_ = -1;  // of the files a signal removes
  FilePtr file_;
  uint64_t written_ = 0;
  bool committed_ = false;
};
