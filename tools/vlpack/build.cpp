#include "tools/vlpack/build.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "src/archive/entry.h"
#include "src/archive/seal.h"
#include "tools/vlpack/archive_writer.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/ini_text.h"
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

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Everything the writer needs, gathered and checked before anything is
// written.
struct Plan {
  std::vector<uint8_t> stub;
  IniText script;
  std::string scriptLabel;
  FileFacts scriptFacts;
  std::vector<uint8_t> license;
  std::string licenseLabel;
  FileFacts licenseFacts;
  std::vector<PayloadFile> payload;
  std::vector<FileFacts> payloadFacts;
  fs::path output;
};

class Builder {
 public:
  Builder(const BuildOptions& options, BuildResult* result)
      : options_(options), result_(result), problems_(result->diagnostics) {}

  bool Run() {
    auto start = std::chrono::steady_clock::now();
    Plan plan;
    if (!Prepare(&plan) || problems_.HasErrors()) return false;
    if (!Write(plan)) return false;
    result_->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

 private:
  bool Prepare(Plan* plan) {
    fs::path scriptPath = options_.script, licensePath = options_.license;
    fs::path filesDir;
    plan->output = options_.output;
    if (!options_.productDir.empty()) {
      const fs::path& dir = options_.productDir;
      std::error_code ec;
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
      if (plan->output.empty()) plan->output = dir / kProductOutput;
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

    ReadStub(plan);
    ReadScript(scriptPath, plan);
    plan->licenseLabel = Display(licensePath);
    if (!licensePath.empty() && ReadInput(licensePath, &plan->license, &plan->licenseFacts) &&
        std::find(plan->license.begin(), plan->license.end(), 0) != plan->license.end()) {
      problems_.Warning(plan->licenseLabel, "holds a zero byte; the licence dialog shows the text "
                                            "only up to it");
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
    std::vector<std::string> names;
    for (const PayloadFile& file : plan->payload) names.push_back(file.storedName);
    CheckScript(plan->script, plan->scriptLabel, names, &problems_);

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
      if (!plan->output.empty() && SameFile(file.source, plan->output)) {
        problems_.Error(Display(plan->output), "is also one of the payload files; write the "
                                               "setup program somewhere else");
      }
    }
    for (const fs::path& input : {options_.stub, scriptPath, licensePath}) {
      if (!input.empty() && !plan->output.empty() && SameFile(input, plan->output)) {
        problems_.Error(Display(plan->output), "is also one of the inputs; write the setup "
                                               "program somewhere else");
      }
    }
    return !problems_.HasErrors();
  }

  void ReadStub(Plan* plan) {
    fs::path stub = options_.stub;
    if (stub.empty()) {
      std::vector<fs::path> places = DefaultStubPlaces();
      for (const fs::path& place : places) {
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) {
          stub = place;
          break;
        }
      }
      if (stub.empty()) {
        std::string looked;
        for (const fs::path& place : places) looked += (looked.empty() ? "" : ", ") + Display(place);
        problems_.Error("", "no stub given, and none found (looked for " + looked +
                                "); give --stub FILE");
        return;
      }
    }
    FileFacts facts;
    if (!ReadInput(stub, &plan->stub, &facts)) return;
    if (plan->stub.size() != kStubImageSize) {
      problems_.Error(Display(stub), "is " + Thousands(plan->stub.size()) +
                                         " bytes; a stub image is exactly " +
                                         Thousands(kStubImageSize) + " bytes (is it a packed "
                                         "setup, or a stub built for another format?)");
    } else if (plan->stub[0] != 'M' || plan->stub[1] != 'Z') {
      problems_.Warning(Display(stub), "does not start like a Windows program (MZ); is it the stub?");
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

  bool AddEntry(PendingFile* out, const EntryHeader& header, const uint8_t* data, size_t size,
                const std::string& label) {
    std::vector<uint8_t> entry = EncodeEntry(header, data, size, options_.mode);
    std::string error;
    if (entry.empty()) {
      problems_.Error(label, "too large for an archive entry");
      return false;
    }
    if (out->Written() + entry.size() > kMaxSetupSize) {
      problems_.Error(Display(result_->output),
                      "would pass 2 GiB with " + label + "; setup reads its own file with signed "
                      "32-bit offsets; pack fewer or smaller files");
      return false;
    }
    if (!out->Write(entry.data(), entry.size(), &error)) {
      problems_.Error(Display(result_->output), error);
      return false;
    }
    archiveCrc_ = Crc32(archiveCrc_, entry.data(), entry.size());
    result_->bytesIn += size;
    return true;
  }

  bool Write(const Plan& plan) {
    IniText script = plan.script;
    script.Set("Install", "FileNum", std::to_string(plan.payload.size()));

    uint64_t total = script.Bytes().size() + plan.license.size();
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

    EntryHeader header;
    header.name = kScriptStoredName;
    header.stamp = Stamp(plan.scriptLabel, plan.scriptFacts);
    // The script and the licence are always stored writable: setup writes
    // the uninstall log into the one and the uninstaller deletes both.
    header.attributes = kStoredArchive;
    const std::string& text = script.Bytes();
    if (!AddEntry(&out, header, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                  plan.scriptLabel)) {
      return false;
    }
    progress->Add(text.size());

    header.name = kLicenseStoredName;
    header.stamp = Stamp(plan.licenseLabel, plan.licenseFacts);
    if (!AddEntry(&out, header, plan.license.data(), plan.license.size(), plan.licenseLabel)) {
      return false;
    }
    progress->Add(plan.license.size());

    std::vector<uint8_t> data;
    for (size_t i = 0; i < plan.payload.size(); ++i) {
      const PayloadFile& file = plan.payload[i];
      if (!ReadWholeFile(file.source, &data, &error)) {
        problems_.Error(Display(file.source), error);
        return false;
      }
      header.name = file.storedName;
      header.stamp = Stamp(file.source, plan.payloadFacts[i]);
      header.attributes = kStoredArchive | (plan.payloadFacts[i].readOnly ? kStoredReadOnly : 0);
      if (!AddEntry(&out, header, data.data(), data.size(), Display(file.source))) return false;
      progress->Add(data.size());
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
  // setup refuses a damaged copy. A stub without a record is left as it is.
  bool Seal(PendingFile* out, std::vector<uint8_t> stub) {
    std::string error;
    const uint64_t length = out->Written() - stub.size();
    if (!FitsIn32Bits(length) ||
        !FillSeal(stub.data(), uint32_t(stub.size()), uint32_t(length), archiveCrc_)) {
      return true;
    }
    if (!out->Rewrite(0, stub.data(), stub.size(), &error)) {
      problems_.Error(Display(result_->output), error);
      return false;
    }
    return true;
  }

  const BuildOptions& options_;
  uint32_t archiveCrc_ = 0;
  BuildResult* result_;
  Diagnostics& problems_;
};

}  // namespace

std::vector<fs::path> DefaultStubPlaces() {
  fs::path self = SelfPath();
  fs::path dir = self.empty() ? fs::current_path() : self.parent_path();
  return {dir / "vlsetup.exe", dir / "stub" / "i686" / "vlsetup.exe"};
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
