// The plan of a build: the stub, the script, the licence and the payload
// read and checked, and the methods the stub allows, before anything is
// written.
#include "tools/vlpack/pack/builder.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "tools/vlpack/pack/manifest_scope.h"
#include "tools/vlpack/pack/signing.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/text_format.h"

namespace {

// A name inside folder, matched without regard to case when the exact
// spelling is not there; empty when there is none.
fs::path FindInFolder(const fs::path& folder, const std::string& name) {
  // The exact spelling is tried first, so on a file system that tells case apart it wins over a
  // variant. Among several variants the first one the directory lists is taken. A folder that
  // cannot be listed gives an empty path, like a missing name.
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualNoCase(it->path().filename().string(), name)) return it->path();
  }
  return fs::path();
}

// True when path lies below folder, judged on the absolute spellings.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  // Only the spellings count: links are not resolved and the path need not exist, which an output
  // yet to be written often does not. With folder /p/files, /p/files/x.exe is below it, while
  // /p/files2/x.exe gives ../files2/x.exe and is not.
  std::error_code ec;
  fs::path p = fs::absolute(path, ec).lexically_normal();
  fs::path f = fs::absolute(folder, ec).lexically_normal();
  fs::path relative = p.lexically_relative(f);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

// Runs in two stages. The first finds and reads the inputs and collects the payload, noting errors
// and mostly going on, so the maker sees them together. The second checks the inputs against each
// other and against the stub, and runs only when the first left no error. Warnings never make it
// fail.
bool Builder::Prepare(Plan* plan) {
  fs::path scriptPath = options_.script, licensePath = options_.license;
  fs::path filesDir;
  plan->output = options_.output;
  if (!options_.productDir.empty()) {
    const fs::path& dir = options_.productDir;
    std::error_code ec;
    // Set before the folder is tested, so that result_ names the output even when the function
    // returns early.
    if (plan->output.empty()) plan->output = dir / kProductOutput;
    result_->output = plan->output;
    if (!fs::is_directory(dir, ec)) {
      problems_.Error(Display(dir), fs::exists(dir, ec) ? "not a folder" : "no such folder");
      return false;
    }
    scriptPath = FindInFolder(dir, kProductScript);
    licensePath = FindInFolder(dir, kProductLicense);
    filesDir = FindInFolder(dir, kProductFiles);
    // Script text handed over in the options needs no file in the folder. The path then serves as
    // the label in messages and in the comparison with the output.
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
      // Cleared so that no walk is tried below. As productDir is set, the branch for listed files
      // is passed over as well, and the payload stays empty.
      filesDir.clear();
    }
    if (!filesDir.empty() && IsBelow(plan->output, filesDir)) {
      problems_.Error(Display(plan->output), "lies inside the files folder, so the next build "
                                             "would pack it; write it elsewhere");
    }
  } else {
    // Either a script file or script text will do, so only the lack of both is an error.
    if (scriptPath.empty() && !options_.scriptText) problems_.Error("", "no setup script given");
    if (licensePath.empty()) problems_.Error("", "no licence given");
  }
  if (plan->output.empty()) problems_.Error("", "no output given");
  result_->output = plan->output;
  if (!plan->output.empty()) {
    std::string problem = OutputProblem(plan->output);
    if (!problem.empty()) problems_.Error(Display(plan->output), problem);
  }

  // Comes first because it sets stubPath_, which the checks further down use in their messages.
  ReadStub(plan);
  ReadScript(scriptPath, plan);
  plan->licenseLabel = Display(licensePath);
  // An empty path was reported above, so it is passed over here without a second error.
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
    // After an error the payload may be empty because the walk failed, and saying that the folder
    // holds no files would mislead.
    if (plan->payload.empty() && !problems_.HasErrors()) {
      problems_.Warning(Display(filesDir), "holds no files; the setup installs none");
    }
    // Must follow both ReadScript, which fills plan->script, and CollectFolder, whose sorted order
    // decides where the files without a key go.
    ApplyFilesSection(plan->script, plan->scriptLabel, &plan->payload, &problems_);
  } else if (options_.productDir.empty()) {
    CollectListedFiles(options_.files, options_.root, &plan->payload, &problems_);
    if (!plan->script.Keys("Files").empty()) {
      problems_.Warning(plan->scriptLabel, "[Files]: ignored when the files are named on the "
                                           "command line; their order there is the payload order");
    }
  }
  // The checks below rely on a stub, script and payload that were read in full; on partial ones
  // they would report errors that only follow from the first.
  if (problems_.HasErrors()) return false;

  CheckStoredNames(plan->payload, &problems_);
  CheckMethods(*plan);
  CheckUnicode(*plan);
  std::vector<std::string> names;
  // Taken after the [Files] section was applied, so names stand in the final payload order when
  // the script is checked.
  for (const PayloadFile& file : plan->payload) names.push_back(file.storedName);
  CheckScript(plan->script, plan->scriptLabel, names, &problems_);
  // Changes the copy of the stub in plan, not the file it was read from. It says nothing of an
  // unknown scope, so it relies on CheckScript for that report.
  ApplyScopeToStub(plan->script, &plan->stub, Display(stubPath_), &problems_);
  if (!options_.signCommand.empty() && !plan->stub.empty()) {
    const std::string problem = MarkStubSigned(&plan->stub);
    if (!problem.empty()) problems_.Error(Display(stubPath_), problem);
  }

  // Only a file of the output's size can be the output: the others need
  // no second look at the disk.
  FileFacts outputFacts;
  // Holds the reason there are no facts of the output, which is dropped: an output that does not
  // exist yet is the usual case.
  std::string ignored;
  const bool outputExists = !plan->output.empty() && GetFileFacts(plan->output, &outputFacts, &ignored);
  for (const PayloadFile& file : plan->payload) {
    FileFacts facts;
    std::string error;
    if (!GetFileFacts(file.source, &facts, &error)) {
      problems_.Error(Display(file.source), error);
    } else if (!FitsIn32Bits(facts.size)) {
      // The size must fit in 32 bits: 4,294,967,295 bytes pass and one byte more is refused.
      problems_.Error(Display(file.source), "is " + Thousands(facts.size) +
                                                " bytes; an entry holds at most 4 GiB - 1");
    } else if (facts.readOnly) {
      problems_.Warning(Display(file.source), "is read-only; setup installs it read-only, "
                                              "and the uninstaller cannot delete it then");
    }
    // Facts and stamp are added for each file, even one with an error, so that index i means the
    // same file here as in plan->payload.
    plan->payloadFacts.push_back(facts);
    plan->payloadStamps.push_back(Stamp(file.source, facts));
    if (outputExists && facts.size == outputFacts.size && SameFile(file.source, plan->output)) {
      problems_.Error(Display(plan->output), "is also one of the payload files; write the "
                                             "setup program somewhere else");
    }
  }
  // An output that is one of these would be written over the maker's own file, so it is refused
  // while nothing has been written.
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
  // Made here rather than on reading, since Stamp may warn and a build that failed in the first
  // stage does not need that warning.
  plan->scriptStamp = Stamp(plan->scriptLabel, plan->scriptFacts);
  plan->licenseStamp = Stamp(plan->licenseLabel, plan->licenseFacts);
  return !problems_.HasErrors();
}

// Leaves plan->stub empty when there is no stub or it cannot be read, having reported why.
// CheckMethods and CheckUnicode test for that and do not report it again.
void Builder::ReadStub(Plan* plan) {
  fs::path stub = options_.stub.empty() ? FindDefaultStub() : options_.stub;
  if (stub.empty()) {
    problems_.Error("", "no stub given, and none found (looked for " + DefaultStubPlacesText() +
                            "); give --stub FILE");
    return;
  }
  // Set before the file is read, so that later messages can name the stub.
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

// Takes the script from the text in the options if there is one, else from the file. The bytes are
// checked as they came, then decoded, then given line ends setup can read, and only then parsed.
void Builder::ReadScript(const fs::path& path, Plan* plan) {
  plan->scriptLabel = path.empty() ? std::string("setup script") : Display(path);
  std::string bytes;
  if (options_.scriptText) {
    bytes = *options_.scriptText;
    // Text without a file has no time of its own, so the present time stands in; Stamp still holds
    // it to latestTime when that is set.
    plan->scriptFacts.modifiedUtc = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
  } else if (!path.empty()) {
    std::vector<uint8_t> data;
    if (!ReadInput(path, &data, &plan->scriptFacts)) return;
    bytes.assign(data.begin(), data.end());
  } else {
    // Prepare has reported the missing script already; plan->script stays empty.
    return;
  }
  // Sees the bytes before ReadMakerText has changed anything, so it judges what the maker really
  // saved.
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

// A badLine of zero means that no such byte was found.
void Builder::RefuseMixedText(const MakerText& text, const std::string& label) {
  if (!text.badLine) return;
  problems_.Error(label, "line " + std::to_string(text.badLine) + ", column " +
                             std::to_string(text.badColumn) +
                             ": a byte that is not UTF-8, where the rest of the text is; "
                             "save the whole text as UTF-8");
}

// Reports its own failures, so callers just stop on false. A folder is caught first, because
// trying to read one as a file gives a system error that hardly explains itself.
bool Builder::ReadInput(const fs::path& path, std::vector<uint8_t>* data, FileFacts* facts) {
  std::string error;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    problems_.Error(Display(path), "is a folder; give a file");
    return false;
  }
  if (!GetFileFacts(path, facts, &error) || !ReadWholeFile(path, data, &error)) {
    // The system's reason is given only when the path exists; a missing file gets the plainer
    // words.
    problems_.Error(Display(path), fs::exists(path, ec) ? error : "no such file");
    return false;
  }
  return true;
}

// With latestTime set, a later file time is lowered to it and an earlier one kept: for a limit of
// 1000, a time of 5000 becomes 1000 and 400 stays. The limit is applied before the conversion, so
// the warning speaks of the time really stored.
DosStamp Builder::Stamp(const fs::path& source, const FileFacts& facts) {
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

// One text beyond ASCII is enough, be it the script, the licence or a single file name. Otherwise
// methods_ stays as it was and an earlier stub will do.
void Builder::CheckUnicode(const Plan& plan) {
  bool unicode = plan.scriptUnicode || plan.licenseUnicode;
  for (const PayloadFile& file : plan.payload) unicode = unicode || IsUnicodeText(file.storedName);
  if (!unicode) return;
  methods_ |= kSealUnicode;
  SealRecord seal;
  // A stub without a readable seal counts as one that reads no Unicode, since nothing in it says
  // that it does.
  if (!plan.stub.empty() &&
      (!ReadSeal(plan.stub.data(), uint32_t(plan.stub.size()), &seal) ||
       !(seal.decodes & kSealUnicode))) {
    problems_.Error(Display(stubPath_), "reads no Unicode text (an earlier stub), and the "
                                        "script, the licence or a file name holds characters "
                                        "beyond ASCII; use a stub that reads Unicode text");
  }
}

// First finds which kinds of entry the setup will hold, then compares them with what the stub's
// seal says it decodes. When the maker left the method open, it may change method_ to one the stub
// can decode and warn; otherwise a mismatch is an error.
void Builder::CheckMethods(const Plan& plan) {
  bool zstd = false, blocks = false, lzma = false;
  auto note = [&](int method) {
    // A block entry sets both flags, because it needs Zstandard as well as the block layout.
    zstd = zstd || method == kMethodZstd || method == kMethodBlock;
    blocks = blocks || method == kMethodBlock;
    lzma = lzma || method == kMethodLzmaBlock;
  };
  // The script and the licence are entries too, so the stub has to decode their methods even when
  // the payload is empty.
  note(EntryMethod(MethodOf(kScriptStoredName)));
  note(EntryMethod(MethodOf(kLicenseStoredName)));
  for (const PayloadFile& file : plan.payload) note(MethodOf(file.storedName));
  // With LZHUF entries alone the level, the block size and the seal's method bits have no bearing.
  if (!zstd && !lzma) return;
  if (options_.zstdLevel < kZstdMinLevel || options_.zstdLevel > kZstdMaxLevel) {
    problems_.Error("", "zstd level " + std::to_string(options_.zstdLevel) + " is outside " +
                            std::to_string(kZstdMinLevel) + " to " + std::to_string(kZstdMaxLevel));
  }
  if (options_.blockSize < kZstdMinBlockSize || options_.blockSize > kZstdMaxBlock) {
    // The shift by 20 turns bytes into MB: 8,388,608 would be shown as 8.
    problems_.Error("", "block size " + Thousands(options_.blockSize) + " is outside 1 MB to " +
                            Thousands(kZstdMaxBlock >> 20) + " MB");
  }
  SealRecord seal;
  if (plan.stub.empty()) return;
  // Falling back is allowed only when the maker chose neither one method for all nor methods by
  // file; an explicit choice is never replaced.
  const bool fallBack = options_.methodByDefault && !options_.methodOf;
  const std::string stub = Display(stubPath_);
  // The tests go from the most basic lack to the most special, and the chain stops at the first,
  // so a stub gets one finding. Having no seal or no Zstandard leads back to LZHUF, while lacking
  // only blocks leads back to plain Zstandard.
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
      // The stub has passed the Zstandard test above, so whole Zstandard entries are within its
      // reach and LZHUF is not needed.
      method_ = kMethodZstd;
      problems_.Warning(stub, "decodes no Zstandard blocks (an earlier stub); packed with "
                              "--method zstd, larger than the default would be");
      return;
    }
    problems_.Error(stub, "decodes no Zstandard blocks, and setup would refuse them as "
                          "damage; use --method zstd, or a stub that decodes blocks");
  } else if (lzma && !(seal.decodes & kSealMethodLzmaBlocks)) {
    // There is no fallback in this case: a stub without LZMA blocks gives an error even when the
    // method was left open.
    problems_.Error(stub, "decodes no LZMA blocks (an earlier stub), and setup would refuse "
                          "them as damage; use --method zstd-blocks, or a stub that decodes "
                          "LZMA blocks");
  }
}
