#include "tools/vlpack/build.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "src/archive/entry.h"
#include "src/archive/seal.h"
#include "tools/vlpack/archive_reader.h"
#include "tools/vlpack/archive_writer.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/ini_text.h"
#include "tools/vlpack/manifest_scope.h"
#include "tools/vlpack/payload.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/script_check.h"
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
    std::vector<std::string> names;
    for (const PayloadFile& file : plan->payload) names.push_back(file.storedName);
    CheckScript(plan->script, plan->scriptLabel, names, &problems_);
    ApplyScopeToStub(plan->script, &plan->stub, Display(stubPath_), &problems_);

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
    if (HasLoneCarriageReturns(bytes)) {
      // Setup reads the script with the system's profile functions, and
      // CR LF is the line end they all read.
      problems_.Warning(plan->scriptLabel, "has lines that end in a carriage return alone; "
                                           "packed with CR LF line ends, which setup reads");
      bytes = WithCrLfLineEnds(bytes);
    }
    plan->script = IniText(std::move(bytes));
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

  // The stored stamp of a file; times a DOS stamp cannot hold are clamped.
  DosStamp Stamp(const fs::path& source, const FileFacts& facts) {
    bool clamped;
    DosStamp stamp = StampForSetup(facts.modifiedUtc, &clamped);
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
    header.method = MethodOf(header.name);
    header.stamp = plan.scriptStamp;
    // The script and the licence are always stored writable: setup writes
    // the uninstall log into the one and the uninstaller deletes both.
    header.attributes = kStoredArchive;
    const std::string& text = script.Bytes();
    if (!AddMemoryEntry(&out, header, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                        plan.scriptLabel, progress)) {
      return false;
    }

    header.name = kLicenseStoredName;
    header.method = MethodOf(header.name);
    header.stamp = plan.licenseStamp;
    if (!AddMemoryEntry(&out, header, plan.license.data(), plan.license.size(), plan.licenseLabel,
                        progress)) {
      return false;
    }

    for (size_t i = 0; i < plan.payload.size(); ++i) {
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
      header.attributes = kStoredArchive | (plan.payloadFacts[i].readOnly ? kStoredReadOnly : 0);
      header.method = MethodOf(file.storedName);
      if (!AddEntry(&out, header, input.Reader(), plan.payloadFacts[i].size, Display(file.source),
                    &input.error)) {
        return false;
      }
      progress->Add(kProgressPerFile);
    }
    if (!Seal(&out, plan.stub)) return false;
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
  // archive. A stub without a record is left as it is.
  bool Seal(PendingFile* out, std::vector<uint8_t> stub) {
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
    return options_.methodOf ? options_.methodOf(storedName) : options_.method;
  }

  // Zstandard entries need the seal's methods field, which is what tells
  // them from LZHUF entries; a level the library knows.
  void CheckMethods(const Plan& plan) {
    bool zstd = MethodOf(kScriptStoredName) == kMethodZstd ||
                MethodOf(kLicenseStoredName) == kMethodZstd;
    for (const PayloadFile& file : plan.payload) zstd = zstd || MethodOf(file.storedName) == kMethodZstd;
    if (!zstd) return;
    if (options_.zstdLevel < kZstdMinLevel || options_.zstdLevel > kZstdMaxLevel) {
      problems_.Error("", "zstd level " + std::to_string(options_.zstdLevel) + " is outside " +
                              std::to_string(kZstdMinLevel) + " to " + std::to_string(kZstdMaxLevel));
    }
    SealRecord seal;
    if (plan.stub.empty()) return;
    if (!ReadSeal(plan.stub.data(), uint32_t(plan.stub.size()), &seal)) {
      problems_.Error(Display(stubPath_), "holds no seal record, whose methods field tells zstd "
                                          "entries from LZHUF ones; pack zstd entries with a stub "
                                          "that has one, or use --method lzhuf");
    } else if (!(seal.decodes & kSealMethodZstd)) {
      // Setup would refuse the whole setup as damaged: a failure no maker
      // should find only when a user runs it.
      problems_.Error(Display(stubPath_), "decodes LZHUF alone, and setup would refuse zstd "
                                          "entries as damage; use --method lzhuf, or a stub "
                                          "that decodes Zstandard");
    }
  }

  const BuildOptions& options_;
  BuildResult* result_;
  Diagnostics& problems_;
  fs::path stubPath_;  // the stub in use, given or found
  size_t reported_ = 0;
  uint32_t methods_ = 0;  // the seal's methods field: those the entries use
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
