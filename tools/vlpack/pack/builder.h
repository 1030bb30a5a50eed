// The builder inside `vlpack build`, its work in two files: the plan
// (pack/plan.cpp: the inputs read and checked before anything is written)
// and the writing (pack/build.cpp: entries, blocks, the seal). Internal
// to the tool's packing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/pack/archive_writer.h"
#include "tools/vlpack/pack/block_pool.h"
#include "tools/vlpack/pack/build.h"
#include "tools/vlpack/pack/payload.h"
#include "tools/vlpack/pending_file.h"
#include "tools/vlpack/script/ini_text.h"
#include "tools/vlpack/script/unicode_text.h"

class Progress;

// Everything the writer needs, gathered and checked before anything is
// written.
struct Plan {
  std::vector<uint8_t> stub;
  IniText script;
  std::string scriptLabel;
  FileFacts scriptFacts;
  DosStamp scriptStamp;
  std::vector<uint8_t> license;
  std::string licenseLabel;
  FileFacts licenseFacts;
  DosStamp licenseStamp;
  // Carried as Unicode (src/format/seal.h, kSealUnicode): the script as
  // UTF-16, the licence as UTF-8 with its mark, names flagged UTF-8.
  bool scriptUnicode = false, licenseUnicode = false;
  std::vector<PayloadFile> payload;
  std::vector<FileFacts> payloadFacts;
  std::vector<DosStamp> payloadStamps;
  fs::path output;
};

class Builder {
 public:
  Builder(const BuildOptions& options, BuildResult* result)
      : options_(options), result_(result), problems_(result->diagnostics) {}

  bool Run() {
    auto start = std::chrono::steady_clock::now();
    Plan plan;
    const bool ready = Prepare(&plan) && !problems_.HasErrors();
    // What the checks found is shown before the work starts.
    Report();
    if (!ready) return false;
    const bool written = Write(plan);
    Report();
    if (!written) return false;
    result_->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

 private:
  void Report();

  bool Prepare(Plan* plan);

  void ReadStub(Plan* plan);

  void ReadScript(const fs::path& path, Plan* plan);

  // UTF-8 with bytes of another code page in it cannot be either.
  void RefuseMixedText(const MakerText& text, const std::string& label);

  bool ReadInput(const fs::path& path, std::vector<uint8_t>* data, FileFacts* facts);

  // The stored stamp of a file; times a DOS stamp cannot hold are clamped,
  // and so, silently, is a time after SOURCE_DATE_EPOCH.
  DosStamp Stamp(const fs::path& source, const FileFacts& facts);

  // Streams one input into an entry. A small entry is gathered in memory
  // and written once, whole; a large one is written as its head with the
  // sizes still open, the stream as the encoder makes it, then the head
  // again with the sizes. Seeking back costs a product of thousands of
  // small files more than their encoding does.
  bool AddEntry(PendingFile* out, const EntryHeader& header, const LzhufReader& read,
                uint64_t expectedSize, const std::string& label,
                const std::string* readError = nullptr);

  bool AddMemoryEntry(PendingFile* out, const EntryHeader& header, const uint8_t* data,
                      size_t size, const std::string& label, Progress* progress);

  bool Write(const Plan& plan);

  // Fills the stub's seal record with the archive's length and CRC, so that
  // setup refuses a damaged copy. The entries' heads were rewritten after
  // their streams, so the CRC is taken in one pass over the finished
  // archive. A stub without a record is left as it is; *sealed is the
  // image as written.
  bool Seal(PendingFile* out, std::vector<uint8_t>* sealed);

  int MethodOf(const std::string& storedName) const;

  // The method of an entry of its own: the script, the licence and a file
  // larger than a block are Zstandard entries where files go in blocks.
  static int EntryMethod(int method) { return StartsBlock(method) ? kMethodZstd : method; }

  // How many payload files from first go in one block: consecutive files
  // packed in blocks, until the next would pass the block size or the
  // block holds kZstdMaxBlockFiles; 0 when the file at first is not packed
  // in a block (another method, or larger than a block).
  size_t BlockFilesFrom(const Plan& plan, size_t first) const;

  // Reads the block's files whole, each exactly the size it had when the
  // build began.
  bool ReadBlock(const Plan& plan, size_t first, size_t count, PendingBlock* job);

  // Writes a compressed block: its first file's entry holding the block's
  // stream, then an empty "continued" entry for each further file.
  bool WriteBlock(PendingFile* out, const Plan& plan, const PendingBlock& job, Progress* progress);

  // The attribute byte of payload file i: a name in UTF-8 says so.
  static uint8_t StoredAttributes(const Plan& plan, size_t i);

  // A setup that carries Unicode says so in its seal, which only a stub
  // that reads it accepts: an earlier one would install every name in
  // another form.
  void CheckUnicode(const Plan& plan);

  // Zstandard entries need the seal's methods field, which is what tells
  // them from LZHUF ones, and a stub that decodes them; a level the
  // library knows. The default method gives way to the best one the stub
  // decodes, and says so.
  void CheckMethods(const Plan& plan);

  const BuildOptions& options_;
  BuildResult* result_;
  Diagnostics& problems_;
  fs::path stubPath_;  // the stub in use, given or found
  size_t reported_ = 0;
  uint32_t methods_ = 0;  // the seal's methods field: those the entries use
  int method_ = options_.method;  // the method, once the stub's seal allows it
};
