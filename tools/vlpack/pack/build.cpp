#include "tools/vlpack/pack/build.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/pack/archive_writer.h"
#include "tools/vlpack/pack/builder.h"
#include "tools/vlpack/pack/manifest_scope.h"
#include "tools/vlpack/pack/payload.h"
#include "tools/vlpack/pack/signing.h"
#include "tools/vlpack/pending_file.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/script/ini_text.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/script/unicode_text.h"
#include "tools/vlpack/text_format.h"

const char* const kProductScript = "setup.inf";
const char* const kProductLicense = "License.txt";
const char* const kProductFiles = "files";
const char* const kProductOutput = "Setup.exe";

namespace {

// Entries whose stream stays within this are written in one piece.
const size_t kHeldEntry = 1 << 20;

// Reads one input file in chunks for the encoder, counting the bytes on
// the progress bar; a read error ends the input and is kept for the caller.
struct FileInput {
  FilePtr file;
  Progress* progress = nullptr;
  std::string error;

  LzhufReader Reader() {
    return [this](uint8_t* buffer, size_t size) -> size_t {
      if (!file || std::feof(file.get())) return 0;
      size = std::min<size_t>(size, 1 << 18);  // small steps for the bar
      size_t got = std::fread(buffer, 1, size, file.get());
      if (got < size && std::ferror(file.get())) {
        error = "cannot read: " + LastErrorText();
        file.reset();
        return 0;
      }
      progress->Add(got);
      return got;
    };
  }
};

}  // namespace

void Builder::Report() {
  if (!options_.report) return;
  const std::vector<Diagnostic>& items = problems_.Items();
  for (; reported_ < items.size(); ++reported_) options_.report(items[reported_]);
}

bool Builder::AddEntry(PendingFile* out, const EntryHeader& header, const LzhufReader& read,
                       uint64_t expectedSize, const std::string& label,
                       const std::string* readError) {
  const std::string output = Display(result_->output);
  const uint64_t at = out->Written();
  std::vector<uint8_t> head = EntryHead(header, 0, 0);
  std::string error;
  if (head.empty()) {
    problems_.Error(label, "its stored name is longer than an entry holds (255 bytes)");
    return false;
  }
  std::vector<uint8_t> held;  // the stream while the entry is small
  bool streaming = false;
  uint64_t streamSize = 0;
  bool writeFailed = false;
  LzhufWriter write = [&](const uint8_t* data, size_t size) {
    streamSize += size;
    if (writeFailed) return;
    if (!streaming && held.size() + size <= kHeldEntry) {
      held.insert(held.end(), data, data + size);
      return;
    }
    if (!streaming) {
      streaming = true;
      if (!out->Write(head.data(), head.size(), &error) ||
          !out->Write(held.data(), held.size(), &error)) {
        writeFailed = true;
        return;
      }
      held = std::vector<uint8_t>();
    }
    if (!out->Write(data, size, &error)) writeFailed = true;
  };
  uint64_t unpacked = 0;
  std::vector<uint8_t> table;  // a Zstandard piece table, written last
  std::string encodeError;
  try {
    if (header.method == kMethodZstd) {
      if (ZstdEncodeStream(read, expectedSize, options_.zstdLevel, write, &table, &encodeError)) {
        unpacked = expectedSize;
      }
    } else {
      unpacked = LzhufEncodeStream(read, write, options_.mode);
    }
  } catch (const std::length_error&) {
    problems_.Error(label, "is larger than an entry holds (4 GiB - 1 bytes)");
    return false;
  }
  if (readError && !readError->empty()) {
    problems_.Error(label, *readError);
    return false;
  }
  if (!encodeError.empty()) {
    problems_.Error(label, encodeError);
    return false;
  }
  if (writeFailed) {
    problems_.Error(output, error);
    return false;
  }
  head = EntryHead(header, unpacked, streamSize);
  if (head.empty()) {
    problems_.Error(label, "does not compress, and its entry would pass the 4 GiB - 1 bytes "
                           "an entry holds (" + Thousands(streamSize) + " bytes packed)");
    return false;
  }
  if (at + head.size() + streamSize - result_->stubBytes > kMaxArchiveSize) {
    problems_.Error(output, "its archive would pass 4 GiB - 1 bytes with " + label +
                            ", more than the seal's 32-bit length holds; pack fewer or "
                            "smaller files");
    return false;
  }
  if (!table.empty() && !streaming) std::copy(table.begin(), table.end(), held.begin());
  const bool written =
      streaming ? out->WriteAt(at, head.data(), head.size(), &error) &&
                      (table.empty() || out->WriteAt(at + head.size(), table.data(), table.size(), &error))
                : out->Write(head.data(), head.size(), &error) &&
                      out->Write(held.data(), held.size(), &error);
  if (!written) {
    problems_.Error(output, error);
    return false;
  }
  result_->bytesIn += unpacked;
  if (header.method == kMethodZstd) methods_ |= kSealMethodZstd;
  return true;
}

bool Builder::AddMemoryEntry(PendingFile* out, const EntryHeader& header, const uint8_t* data,
                             size_t size, const std::string& label, Progress* progress) {
  if (!AddEntry(out, header, LzhufMemoryReader(data, size), size, label)) return false;
  progress->Add(size + kProgressPerFile);
  return true;
}

bool Builder::Write(const Plan& plan) {
  IniText script = plan.script;
  script.Set("Install", "FileNum", std::to_string(plan.payload.size()));

  uint64_t total = script.Bytes().size() + plan.license.size() +
                   (plan.payload.size() + 2) * kProgressPerFile;
  for (const FileFacts& facts : plan.payloadFacts) total += facts.size;
  Progress silent;
  std::unique_ptr<Progress> bar;
  if (options_.progress && total > kProgressThreshold) bar.reset(new Progress(plan.output.filename().string(), total));
  Progress* progress = bar ? bar.get() : &silent;

  PendingFile out(plan.output);
  std::string error;
  if (!out.Open(&error) || !out.Write(plan.stub.data(), plan.stub.size(), &error)) {
    problems_.Error(Display(plan.output), error);
    return false;
  }
  result_->stubBytes = plan.stub.size();

  EntryHeader header;
  header.name = kScriptStoredName;
  header.method = EntryMethod(MethodOf(header.name));
  header.stamp = plan.scriptStamp;
  // The script and the licence are always stored writable: setup writes
  // the uninstall log into the one and the uninstaller deletes both.
  header.attributes = kStoredArchive;
  const std::string text = plan.scriptUnicode ? Utf16LeWithMark(script.Bytes()) : script.Bytes();
  if (!AddMemoryEntry(&out, header, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                      plan.scriptLabel, progress)) {
    return false;
  }

  header.name = kLicenseStoredName;
  header.method = EntryMethod(MethodOf(header.name));
  header.stamp = plan.licenseStamp;
  if (!AddMemoryEntry(&out, header, plan.license.data(), plan.license.size(), plan.licenseLabel,
                      progress)) {
    return false;
  }

  std::unique_ptr<BlockPool> pool;
  uint64_t counted = 0;  // of pool->compressed, on the bar
  auto tick = [&] {
    const uint64_t now = pool->compressed;
    progress->Add(now - counted);
    counted = now;
  };
  // Writes the oldest block in flight.
  auto writeOldest = [&]() {
    std::unique_ptr<PendingBlock> job = pool->TakeOldest(tick);
    tick();
    return WriteBlock(&out, plan, *job, progress);
  };
  for (size_t i = 0; i < plan.payload.size();) {
    const size_t count = BlockFilesFrom(plan, i);
    if (count > 0) {
      if (!pool) {
        const unsigned cores = UsableCores();
        pool.reset(new BlockPool(options_.threads ? options_.threads : std::min(cores, 8u),
                                 options_.zstdLevel));
      }
      if (pool->InFlight() >= pool->Capacity() && !writeOldest()) return false;
      std::unique_ptr<PendingBlock> job(new PendingBlock);
      if (!ReadBlock(plan, i, count, job.get())) return false;
      pool->Submit(std::move(job));
      i += count;
      continue;
    }
    // A file on its own: the blocks before it go first.
    while (pool && pool->InFlight() > 0) {
      if (!writeOldest()) return false;
    }
    const PayloadFile& file = plan.payload[i];
    FileInput input;
    input.file = OpenFile(file.source, "rb");
    input.progress = progress;
    if (!input.file) {
      problems_.Error(Display(file.source), "cannot open: " + LastErrorText());
      return false;
    }
    header.name = file.storedName;
    header.stamp = plan.payloadStamps[i];
    header.attributes = StoredAttributes(plan, i);
    header.method = EntryMethod(MethodOf(file.storedName));
    if (!AddEntry(&out, header, input.Reader(), plan.payloadFacts[i].size, Display(file.source),
                  &input.error)) {
      return false;
    }
    progress->Add(kProgressPerFile);
    ++i;
  }
  while (pool && pool->InFlight() > 0) {
    if (!writeOldest()) return false;
  }
  pool.reset();
  std::vector<uint8_t> stub = plan.stub;
  if (!Seal(&out, &stub)) return false;
  if (!options_.signCommand.empty()) {
    uint64_t size = 0;
    if (!WriteSignedSetup(options_.signCommand, stub, &out, plan.output, &size, &error)) {
      problems_.Error(Display(plan.output), error);
      return false;
    }
    progress->Finish();
    result_->files = plan.payload.size();
    result_->stubBytes += size - out.Written();  // the two signatures
    result_->bytesOut = size;
    return true;
  }
  if (!out.Commit(&error)) {
    problems_.Error(Display(plan.output), error);
    return false;
  }
  progress->Finish();
  result_->files = plan.payload.size();
  result_->bytesOut = out.Written();
  return true;
}

bool Builder::Seal(PendingFile* out, std::vector<uint8_t>* sealed) {
  std::vector<uint8_t>& stub = *sealed;
  std::string error;
  const uint64_t length = out->Written() - stub.size();
  if (!FitsIn32Bits(length) || FindSeal(stub.data(), uint32_t(stub.size())) < 0) return true;
  uint32_t crc = 0;
  std::vector<uint8_t> buffer(1 << 18);
  for (uint64_t at = stub.size(); at < out->Written();) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), out->Written() - at));
    if (!out->ReadAt(at, buffer.data(), n, &error)) {
      problems_.Error(Display(result_->output), error);
      return false;
    }
    crc = Crc32(crc, buffer.data(), n);
    at += n;
  }
  FillSealWithMethods(stub.data(), uint32_t(stub.size()), uint32_t(length), crc, methods_);
  if (!out->WriteAt(0, stub.data(), stub.size(), &error)) {
    problems_.Error(Display(result_->output), error);
    return false;
  }
  return true;
}

int Builder::MethodOf(const std::string& storedName) const {
  return options_.methodOf ? options_.methodOf(storedName) : method_;
}

size_t Builder::BlockFilesFrom(const Plan& plan, size_t first) const {
  uint64_t sum = 0;
  size_t i = first;
  for (; i < plan.payload.size() && i - first < kZstdMaxBlockFiles; ++i) {
    const uint64_t size = plan.payloadFacts[i].size;
    if (MethodOf(plan.payload[i].storedName) != MethodOf(plan.payload[first].storedName) ||
        !StartsBlock(MethodOf(plan.payload[i].storedName)) || size > options_.blockSize ||
        sum + size > options_.blockSize) {
      break;
    }
    sum += size;
  }
  return i - first;
}

bool Builder::ReadBlock(const Plan& plan, size_t first, size_t count, PendingBlock* job) {
  uint64_t total = 0;
  for (size_t i = first; i < first + count; ++i) total += plan.payloadFacts[i].size;
  job->first = first;
  job->count = count;
  job->method = MethodOf(plan.payload[first].storedName);
  job->in.resize(size_t(total));
  size_t at = 0;
  for (size_t i = first; i < first + count; ++i) {
    const PayloadFile& file = plan.payload[i];
    const size_t size = size_t(plan.payloadFacts[i].size);
    FilePtr input = OpenFile(file.source, "rb");
    if (!input) {
      problems_.Error(Display(file.source), "cannot open: " + LastErrorText());
      return false;
    }
    const size_t got = size ? std::fread(job->in.data() + at, 1, size, input.get()) : 0;
    if (got < size && std::ferror(input.get())) {
      problems_.Error(Display(file.source), "cannot read: " + LastErrorText());
      return false;
    }
    uint8_t extra;
    if (got < size || std::fread(&extra, 1, 1, input.get()) != 0) {
      problems_.Error(Display(file.source),
                      "changed while it was packed: " + std::to_string(size) + " bytes were expected, " +
                          (got < size ? std::to_string(got) + " read" : "more were there"));
      return false;
    }
    job->files.push_back({job->in.data() + at, size});
    at += size;
  }
  return true;
}

bool Builder::WriteBlock(PendingFile* out, const Plan& plan, const PendingBlock& job, Progress* progress) {
  const std::string output = Display(result_->output);
  const PayloadFile& first = plan.payload[job.first];
  if (!job.error.empty()) {
    problems_.Error(Display(first.source), job.error);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint64_t unpacked = 0;
  for (size_t k = 0; k < job.count; ++k) {
    const size_t i = job.first + k;
    EntryHeader header;
    header.name = plan.payload[i].storedName;
    header.stamp = plan.payloadStamps[i];
    header.attributes = StoredAttributes(plan, i);
    header.method = k == 0 ? MethodOf(first.storedName) : kMethodInBlock;
    const uint64_t size = plan.payloadFacts[i].size;
    std::vector<uint8_t> head = EntryHead(header, size, k == 0 ? job.stream.size() : 0);
    if (head.empty()) {
      problems_.Error(Display(plan.payload[i].source),
                      "its stored name is longer than an entry holds (255 bytes)");
      return false;
    }
    bytes.insert(bytes.end(), head.begin(), head.end());
    if (k == 0) bytes.insert(bytes.end(), job.stream.begin(), job.stream.end());
    unpacked += size;
  }
  if (out->Written() + bytes.size() - result_->stubBytes > kMaxArchiveSize) {
    problems_.Error(output, "its archive would pass 4 GiB - 1 bytes with " +
                                Display(first.source) + ", more than the seal's 32-bit length "
                                "holds; pack fewer or smaller files");
    return false;
  }
  std::string error;
  if (!out->Write(bytes.data(), bytes.size(), &error)) {
    problems_.Error(output, error);
    return false;
  }
  result_->bytesIn += unpacked;
  methods_ |= MethodOf(first.storedName) == kMethodLzmaBlock ? kSealMethodLzmaBlocks
                                                              : kSealMethodZstd | kSealMethodBlocks;
  progress->Add(job.count * kProgressPerFile);
  return true;
}

uint8_t Builder::StoredAttributes(const Plan& plan, size_t i) {
  return kStoredArchive | (plan.payloadFacts[i].readOnly ? kStoredReadOnly : 0) |
         (IsUnicodeText(plan.payload[i].storedName) ? kDosUtf8Name : 0);
}

bool BuildSetup(const BuildOptions& options, BuildResult* result) {
  return Builder(options, result).Run();
}

bool BuildSetup(const BuildOptions& options, std::string* error) {
  BuildResult result;
  bool ok = BuildSetup(options, &result);
  error->clear();
  for (const Diagnostic& item : result.diagnostics.Items()) {
    if (item.severity != Severity::Error) continue;
    if (!error->empty()) *error += "\n";
    *error += FormatDiagnostic(item);
  }
  return ok;
}
