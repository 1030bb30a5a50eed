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
#include "tools/vlpack/pack/manifest_scope.h"
#include "tools/vlpack/pack/payload.h"
#include "tools/vlpack/pack/signing.h"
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

// A name inside folder, matched without regard to case when the exact
// spelling is not there; empty when there is none.
fs::path FindInFolder(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualNoCase(it->path().filename().string(), name)) return it->path();
  }
  return fs::path();
}

// True when path lies below folder, judged on the absolute spellings.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec).lexically_normal();
  fs::path f = fs::absolute(folder, ec).lexically_normal();
  fs::path relative = p.lexically_relative(f);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Entries whose stream stays within this are written in one piece.
const size_t kHeldEntry = 1 << 20;

// Reads one input file in pieces for the encoder, counting the bytes on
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

// One block on its way: its files' bytes read in, its stream made on a
// worker thread, then written in payload order by the thread that reads.
struct BlockJob {
  size_t first = 0, count = 0;    // payload files
  int method = kMethodBlock;      // or kMethodLzmaBlock
  std::vector<uint8_t> in;        // their bytes, back to back
  std::vector<BlockFile> files;   // each file's part of in
  std::vector<uint8_t> stream;    // the block's stream, once done
  std::string error;
  bool done = false;
};

// Compresses blocks on a few threads, in the order they come; the caller
// takes them back in the same order, so the setup is the same bytes
// whatever the number of threads. At most threads + 1 blocks are held at
// once: the product is never in memory whole.
class BlockPool {
 public:
  BlockPool(unsigned threads, int level) : level_(level) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~BlockPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  size_t Capacity() const { return workers_.size() + 1; }
  size_t InFlight() const { return queue_.size(); }

  void Submit(std::unique_ptr<BlockJob> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(job.get());
      queue_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  // The oldest block, once compressed; tick is called now and then while
  // it waits (for the progress bar), from this thread.
  std::unique_ptr<BlockJob> TakeOldest(const std::function<void()>& tick) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.front()->done) {
      done_.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      tick();
      lock.lock();
    }
    std::unique_ptr<BlockJob> job = std::move(queue_.front());
    queue_.pop_front();
    return job;
  }

  // Input bytes the library has taken so far, over all blocks.
  std::atomic<uint64_t> compressed{0};

 private:
  void Work() {
    for (;;) {
      BlockJob* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        job = waiting_.front();
        waiting_.pop_front();
      }
      try {
        const auto taken = [this](size_t n) { compressed += n; };
        job->stream = job->method == kMethodLzmaBlock ? LzmaEncodeBlock(job->files, taken)
                                                  : ZstdEncodeBlock(job->files, level_, taken);
      } catch (const std::bad_alloc&) {
        job->error = "out of memory while compressing its block";
      } catch (const std::exception& e) {
        job->error = e.what();
      }
      job->in = std::vector<uint8_t>();  // the input is not needed any more
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  const int level_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::unique_ptr<BlockJob>> queue_;  // in payload order, done or not
  std::deque<BlockJob*> waiting_;                // not yet taken by a worker
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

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
  void Report() {
    if (!options_.report) return;
    const std::vector<Diagnostic>& items = problems_.Items();
    for (; reported_ < items.size(); ++reported_) options_.report(items[reported_]);
  }

  bool Prepare(Plan* plan) {
    fs::path scriptPath = options_.script, licensePath = options_.license;
    fs::path filesDir;
    plan->output = options_.output;
    if (!options_.productDir.empty()) {
      const fs::path& dir = options_.productDir;
      std::error_code ec;
      if (plan->output.empty()) plan->output = dir / kProductOutput;
      result_->output = plan->output;
      if (!fs::is_directory(dir, ec)) {
        problems_.Error(Display(dir), fs::exists(dir, ec) ? "not a folder" : "no such folder");
        return false;
      }
      scriptPath = FindInFolder(dir, kProductScript);
      licensePath = FindInFolder(dir, kProductLicense);
      filesDir = FindInFolder(dir, kProductFiles);
      if (scriptPath.empty() && options_.scriptText) scriptPath = dir / kProductScript;
      if (scriptPath.empty()) {
        problems_.Error(Display(dir), std::string("no ") + kProductScript +
                                          "; write the setup script there (vlpack build --help "
                                          "shows an example)");
      }
      if (licensePath.empty()) {
        problems_.Error(Display(dir), std::string("no ") + kProductLicense +
                                          "; put the licence text the user must accept there");
      }
      if (filesDir.empty() || !fs::is_directory(filesDir, ec)) {
        problems_.Error(Display(dir), std::string("no ") + kProductFiles +
                                          " folder; put the product's files in " +
                                          Display(dir / kProductFiles));
        filesDir.clear();
      }
      if (!filesDir.empty() && IsBelow(plan->output, filesDir)) {
        problems_.Error(Display(plan->output), "lies inside the files folder, so the next build "
                                               "would pack it; write it elsewhere");
      }
    } else {
      if (scriptPath.empty() && !options_.scriptText) problems_.Error("", "no setup script given");
      if (licensePath.empty()) problems_.Error("", "no licence given");
    }
    if (plan->output.empty()) problems_.Error("", "no output given");
    result_->output = plan->output;
    if (!plan->output.empty()) {
      std::string problem = OutputProblem(plan->output);
      if (!problem.empty()) problems_.Error(Display(plan->output), problem);
    }

    ReadStub(plan);
    ReadScript(scriptPath, plan);
    plan->licenseLabel = Display(licensePath);
    if (!licensePath.empty() && ReadInput(licensePath, &plan->license, &plan->licenseFacts)) {
      CheckLicenseText(plan->license, plan->licenseLabel, &problems_);
      MakerText text = ReadMakerText(std::string(plan->license.begin(), plan->license.end()));
      RefuseMixedText(text, plan->licenseLabel);
      // Setup shows the licence as UTF-8 after the mark, which it gets
      // whether the maker wrote one or not.
      if (text.unicode) {
        plan->licenseUnicode = true;
        text.text.insert(0, "\xEF\xBB\xBF");
        plan->license.assign(text.text.begin(), text.text.end());
      }
    }

    if (!filesDir.empty()) {
      CollectFolder(filesDir, &plan->payload, &problems_);
      if (plan->payload.empty() && !problems_.HasErrors()) {
        problems_.Warning(Display(filesDir), "holds no files; the setup installs none");
      }
      ApplyFilesSection(plan->script, plan->scriptLabel, &plan->payload, &problems_);
    } else if (options_.productDir.empty()) {
      CollectListedFiles(options_.files, options_.root, &plan->payload, &problems_);
      if (!plan->script.Keys("Files").empty()) {
        problems_.Warning(plan->scriptLabel, "[Files]: ignored when the files are named on the "
                                             "command line; their order there is the payload order");
      }
    }
    if (problems_.HasErrors()) return false;

    CheckStoredNames(plan->payload, &problems_);
    CheckMethods(*plan);
    CheckUnicode(*plan);
    std::vector<std::string> names;
    for (const PayloadFile& file : plan->payload) names.push_back(file.storedName);
    CheckScript(plan->script, plan->scriptLabel, names, &problems_);
    ApplyScopeToStub(plan->script, &plan->stub, Display(stubPath_), &problems_);
    if (!options_.signCommand.empty() && !plan->stub.empty()) {
      const std::string problem = MarkStubSigned(&plan->stub);
      if (!problem.empty()) problems_.Error(Display(stubPath_), problem);
    }

    // Only a file of the output's size can be the output: the others need
    // no second look at the disk.
    FileFacts outputFacts;
    std::string ignored;
    const bool outputExists = !plan->output.empty() && GetFileFacts(plan->output, &outputFacts, &ignored);
    for (const PayloadFile& file : plan->payload) {
      FileFacts facts;
      std::string error;
      if (!GetFileFacts(file.source, &facts, &error)) {
        problems_.Error(Display(file.source), error);
      } else if (!FitsIn32Bits(facts.size)) {
        problems_.Error(Display(file.source), "is " + Thousands(facts.size) +
                                                  " bytes; an entry holds at most 4 GiB - 1");
      } else if (facts.readOnly) {
        problems_.Warning(Display(file.source), "is read-only; setup installs it read-only, "
                                                "and the uninstaller cannot delete it then");
      }
      plan->payloadFacts.push_back(facts);
      plan->payloadStamps.push_back(Stamp(file.source, facts));
      if (outputExists && facts.size == outputFacts.size && SameFile(file.source, plan->output)) {
        problems_.Error(Display(plan->output), "is also one of the payload files; write the "
                                               "setup program somewhere else");
      }
    }
    for (const fs::path& input : {stubPath_, scriptPath, licensePath}) {
      if (SameFile(input, plan->output)) {
        problems_.Error(Display(plan->output), "is also one of the inputs (" + Display(input) +
                                               "); write the setup program somewhere else");
      }
    }
    if (SameFile(SelfPath(), plan->output)) {
      problems_.Error(Display(plan->output), "is this tool itself; write the setup program "
                                             "somewhere else");
    }
    plan->scriptStamp = Stamp(plan->scriptLabel, plan->scriptFacts);
    plan->licenseStamp = Stamp(plan->licenseLabel, plan->licenseFacts);
    return !problems_.HasErrors();
  }

  void ReadStub(Plan* plan) {
    fs::path stub = options_.stub.empty() ? FindDefaultStub() : options_.stub;
    if (stub.empty()) {
      problems_.Error("", "no stub given, and none found (looked for " + DefaultStubPlacesText() +
                              "); give --stub FILE");
      return;
    }
    stubPath_ = stub;
    FileFacts facts;
    if (!ReadInput(stub, &plan->stub, &facts)) return;
    // Any stub either machine's build makes: the archive goes right after
    // the image its headers describe, where setup looks for it.
    const size_t size = plan->stub.size();
    const std::string problem = StubImageProblem(plan->stub.data(), size, size);
    if (!problem.empty()) {
      problems_.Error(Display(stub), "is " + Thousands(size) + " bytes, not a stub image: " + problem);
    }
  }

  void ReadScript(const fs::path& path, Plan* plan) {
    plan->scriptLabel = path.empty() ? std::string("setup script") : Display(path);
    std::string bytes;
    if (options_.scriptText) {
      bytes = *options_.scriptText;
      plan->scriptFacts.modifiedUtc = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch()).count();
    } else if (!path.empty()) {
      std::vector<uint8_t> data;
      if (!ReadInput(path, &data, &plan->scriptFacts)) return;
      bytes.assign(data.begin(), data.end());
    } else {
      return;
    }
    CheckScriptBytes(bytes, plan->scriptLabel, &problems_);
    MakerText text = ReadMakerText(bytes);
    RefuseMixedText(text, plan->scriptLabel);
    plan->scriptUnicode = text.unicode;
    bytes = std::move(text.text);
    if (HasLoneCarriageReturns(bytes)) {
      // Setup reads the script with the system's profile functions, and
      // CR LF is the line end they all read.
      problems_.Warning(plan->scriptLabel, "has lines that end in a carriage return alone; "
                                           "packed with CR LF line ends, which setup reads");
      bytes = WithCrLfLineEnds(bytes);
    }
    plan->script = IniText(std::move(bytes));
  }

  // UTF-8 with bytes of another code page in it cannot be either.
  void RefuseMixedText(const MakerText& text, const std::string& label) {
    if (!text.badLine) return;
    problems_.Error(label, "line " + std::to_string(text.badLine) + ", column " +
                               std::to_string(text.badColumn) +
                               ": a byte that is not UTF-8, where the rest of the text is; "
                               "save the whole text as UTF-8");
  }

  bool ReadInput(const fs::path& path, std::vector<uint8_t>* data, FileFacts* facts) {
    std::string error;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      problems_.Error(Display(path), "is a folder; give a file");
      return false;
    }
    if (!GetFileFacts(path, facts, &error) || !ReadWholeFile(path, data, &error)) {
      problems_.Error(Display(path), fs::exists(path, ec) ? error : "no such file");
      return false;
    }
    return true;
  }

  // The stored stamp of a file; times a DOS stamp cannot hold are clamped,
  // and so, silently, is a time after SOURCE_DATE_EPOCH.
  DosStamp Stamp(const fs::path& source, const FileFacts& facts) {
    bool clamped;
    const int64_t time = options_.latestTime ? std::min(facts.modifiedUtc, *options_.latestTime)
                                             : facts.modifiedUtc;
    DosStamp stamp = StampForSetup(time, &clamped);
    if (clamped) {
      problems_.Warning(Display(source), "its time lies outside 1980 to 2107, which an entry "
                                         "can hold; stored as " + FormatStamp(stamp));
    }
    return stamp;
  }

  // Streams one input into an entry. A small entry is gathered in memory
  // and written once, whole; a large one is written as its head with the
  // sizes still open, the stream as the encoder makes it, then the head
  // again with the sizes. Seeking back costs a product of thousands of
  // small files more than their encoding does.
  bool AddEntry(PendingFile* out, const EntryHeader& header, const LzhufReader& read,
                uint64_t expectedSize, const std::string& label,
                const std::string* readError = nullptr) {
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

  bool AddMemoryEntry(PendingFile* out, const EntryHeader& header, const uint8_t* data,
                      size_t size, const std::string& label, Progress* progress) {
    if (!AddEntry(out, header, LzhufMemoryReader(data, size), size, label)) return false;
    progress->Add(size + kProgressPerFile);
    return true;
  }

  bool Write(const Plan& plan) {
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
      std::unique_ptr<BlockJob> job = pool->TakeOldest(tick);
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
        std::unique_ptr<BlockJob> job(new BlockJob);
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

  // Fills the stub's seal record with the archive's length and CRC, so that
  // setup refuses a damaged copy. The entries' heads were rewritten after
  // their streams, so the CRC is taken in one pass over the finished
  // archive. A stub without a record is left as it is; *sealed is the
  // image as written.
  bool Seal(PendingFile* out, std::vector<uint8_t>* sealed) {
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

  int MethodOf(const std::string& storedName) const {
    return options_.methodOf ? options_.methodOf(storedName) : method_;
  }

  // The method of an entry of its own: the script, the licence and a file
  // larger than a block are Zstandard entries where files go in blocks.
  static int EntryMethod(int method) { return StartsBlock(method) ? kMethodZstd : method; }

  // How many payload files from first go in one block: consecutive files
  // packed in blocks, until the next would pass the block size or the
  // block holds kZstdMaxBlockFiles; 0 when the file at first is not packed
  // in a block (another method, or larger than a block).
  size_t BlockFilesFrom(const Plan& plan, size_t first) const {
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

  // Reads the block's files whole, each exactly the size it had when the
  // build began.
  bool ReadBlock(const Plan& plan, size_t first, size_t count, BlockJob* job) {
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

  // Writes a compressed block: its first file's entry holding the block's
  // stream, then an empty "continued" entry for each further file.
  bool WriteBlock(PendingFile* out, const Plan& plan, const BlockJob& job, Progress* progress) {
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

  // The attribute byte of payload file i: a name in UTF-8 says so.
  static uint8_t StoredAttributes(const Plan& plan, size_t i) {
    return kStoredArchive | (plan.payloadFacts[i].readOnly ? kStoredReadOnly : 0) |
           (IsUnicodeText(plan.payload[i].storedName) ? kDosUtf8Name : 0);
  }

  // A setup that carries Unicode says so in its seal, which only a stub
  // that reads it accepts: an earlier one would install every name in
  // another form.
  void CheckUnicode(const Plan& plan) {
    bool unicode = plan.scriptUnicode || plan.licenseUnicode;
    for (const PayloadFile& file : plan.payload) unicode = unicode || IsUnicodeText(file.storedName);
    if (!unicode) return;
    methods_ |= kSealUnicode;
    SealRecord seal;
    if (!plan.stub.empty() &&
        (!ReadSeal(plan.stub.data(), uint32_t(plan.stub.size()), &seal) ||
         !(seal.decodes & kSealUnicode))) {
      problems_.Error(Display(stubPath_), "reads no Unicode text (an earlier stub), and the "
                                          "script, the licence or a file name holds characters "
                                          "beyond ASCII; use a stub that reads Unicode text");
    }
  }

  // Zstandard entries need the seal's methods field, which is what tells
  // them from LZHUF ones, and a stub that decodes them; a level the
  // library knows. The default method gives way to the best one the stub
  // decodes, and says so.
  void CheckMethods(const Plan& plan) {
    bool zstd = false, blocks = false, lzma = false;
    auto note = [&](int method) {
      zstd = zstd || method == kMethodZstd || method == kMethodBlock;
      blocks = blocks || method == kMethodBlock;
      lzma = lzma || method == kMethodLzmaBlock;
    };
    note(EntryMethod(MethodOf(kScriptStoredName)));
    note(EntryMethod(MethodOf(kLicenseStoredName)));
    for (const PayloadFile& file : plan.payload) note(MethodOf(file.storedName));
    if (!zstd && !lzma) return;
    if (options_.zstdLevel < kZstdMinLevel || options_.zstdLevel > kZstdMaxLevel) {
      problems_.Error("", "zstd level " + std::to_string(options_.zstdLevel) + " is outside " +
                              std::to_string(kZstdMinLevel) + " to " + std::to_string(kZstdMaxLevel));
    }
    if (options_.blockSize < kZstdMinBlockSize || options_.blockSize > kZstdMaxBlock) {
      problems_.Error("", "block size " + Thousands(options_.blockSize) + " is outside 1 MB to " +
                              Thousands(kZstdMaxBlock >> 20) + " MB");
    }
    SealRecord seal;
    if (plan.stub.empty()) return;
    const bool fallBack = options_.methodByDefault && !options_.methodOf;
    const std::string stub = Display(stubPath_);
    if (!ReadSeal(plan.stub.data(), uint32_t(plan.stub.size()), &seal)) {
      if (fallBack) {
        method_ = kMethodLzhuf;
        problems_.Warning(stub, "holds no seal record, which Zstandard entries need; packed "
                                "with --method lzhuf");
        return;
      }
      problems_.Error(stub, "holds no seal record, whose methods field tells zstd "
                            "entries from LZHUF ones; pack zstd entries with a stub "
                            "that has one, or use --method lzhuf");
    } else if (!(seal.decodes & kSealMethodZstd)) {
      if (fallBack) {
        method_ = kMethodLzhuf;
        problems_.Warning(stub, "decodes LZHUF alone (an earlier stub); packed with --method "
                                "lzhuf, larger than the default would be");
        return;
      }
      // Setup would refuse the whole setup as damaged: a failure no maker
      // should find only when a user runs it.
      problems_.Error(stub, "decodes LZHUF alone, and setup would refuse zstd "
                            "entries as damage; use --method lzhuf, or a stub "
                            "that decodes Zstandard");
    } else if (blocks && !(seal.decodes & kSealMethodBlocks)) {
      if (fallBack) {
        method_ = kMethodZstd;
        problems_.Warning(stub, "decodes no Zstandard blocks (an earlier stub); packed with "
                                "--method zstd, larger than the default would be");
        return;
      }
      problems_.Error(stub, "decodes no Zstandard blocks, and setup would refuse them as "
                            "damage; use --method zstd, or a stub that decodes blocks");
    } else if (lzma && !(seal.decodes & kSealMethodLzmaBlocks)) {
      problems_.Error(stub, "decodes no LZMA blocks (an earlier stub), and setup would refuse "
                            "them as damage; use --method zstd-blocks, or a stub that decodes "
                            "LZMA blocks");
    }
  }

  const BuildOptions& options_;
  BuildResult* result_;
  Diagnostics& problems_;
  fs::path stubPath_;  // the stub in use, given or found
  size_t reported_ = 0;
  uint32_t methods_ = 0;  // the seal's methods field: those the entries use
  int method_ = options_.method;  // the method, once the stub's seal allows it
};

}  // namespace

namespace {

// The folder the tool runs from; /proc/self/exe and GetModuleFileName name
// the file itself, so a moved or copied tree still finds its stubs.
fs::path ToolFolder() {
  fs::path self = SelfPath();
  return self.empty() ? fs::current_path() : self.parent_path();
}

// Each architecture's stub as `make install` places it: PREFIX/bin/vlpack
// and PREFIX/share/vlsetup/ARCH/vlsetup.exe (cmake/native.cmake).
fs::path InstalledStub(const fs::path& toolFolder, const char* arch) {
  return (toolFolder / ".." / "share" / "vlsetup" / arch / "vlsetup.exe").lexically_normal();
}

}  // namespace

std::vector<fs::path> DefaultStubPlaces() {
  // Beside the tool (vlpack.exe as the Windows zip and a build tree hold
  // it), in a build tree (build/vlpack), then in an installed tree.
  fs::path dir = ToolFolder();
  return {dir / "vlsetup.exe", dir / "stub" / "i686" / "vlsetup.exe", InstalledStub(dir, "i686")};
}

std::vector<fs::path> ShippedStubPlaces() {
  std::vector<fs::path> places = DefaultStubPlaces();
  fs::path dir = ToolFolder();
  places.push_back(dir / "stub" / "x86_64" / "vlsetup.exe");
  places.push_back(InstalledStub(dir, "x86_64"));
  return places;
}

fs::path FindDefaultStub() {
  for (const fs::path& place : DefaultStubPlaces()) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) return place;
  }
  return fs::path();
}

std::string DefaultStubPlacesText() {
  std::string looked;
  for (const fs::path& place : DefaultStubPlaces()) {
    looked += (looked.empty() ? "" : ", ") + Display(place);
  }
  return looked;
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
