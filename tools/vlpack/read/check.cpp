#include <memory>

#include "src/format/entry.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/pack/manifest_scope.h"
#include "tools/vlpack/pack/stored_names.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/read/setup_view.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/text_format.h"


int CheckSetup(const fs::path& setup, std::ostream& out, ShowProgress progress,
               Diagnostics* problems) {
  SetupView view;
  if (!OpenSetup(setup, &view, problems)) return kExitProblem;
  // Not a setup, or a stub with broken headers: nothing else is worth saying.
  if (!view.scan.stubOk) return kExitProblem;
  VerifyStubAndSeal(&view, problems);
  const std::vector<ArchiveEntry>& entries = view.scan.entries;

  uint64_t total = 0;
  for (size_t i = 1; i < entries.size(); ++i) total += entries[i].unpackedSize + kProgressPerFile;
  Progress silent;
  std::unique_ptr<Progress> bar;
  if (progress == ShowProgress::kYes && total > kProgressThreshold) bar.reset(new Progress(setup.filename().string(), total));

  // The script was decoded on opening; the rest are decoded here, their
  // bytes counted and dropped.
  const SetupReader::Sink discard = [](const uint8_t*, size_t) {};
  for (size_t i = 1; i < entries.size(); ++i) {
    std::string error;
    uint32_t flags = 0;
    // A further file of a block is checked with its block; a block whose
    // table or entries the scan found damaged is reported already.
    if (entries[i].method == kMethodInBlock) continue;
    if (StartsBlock(entries[i].method) && entries[i].block == 0) continue;
    if (StartsBlock(entries[i].method)) {
      // Every file of the block against its check, and the frame's
      // checksum; the damage is named at the file where it was found.
      size_t at = i;
      SetupReader::FileSink files{[&](size_t index) { at = index; }, discard,
                                  [&](size_t, bool) { if (bar) bar->Add(kProgressPerFile); }};
      if (!view.reader.DecodeBlock(entries, i, files, &flags, &error, bar ? bar.get() : &silent)) {
        problems->Error(view.label, error);
        return kExitProblem;
      }
      if (flags) {
        problems->Error(view.label, EntryLabel(at, entries[at]) + ": " + DecodeFlagsText(flags) +
                                        " (block " + std::to_string(entries[i].block) + ")");
      }
      continue;
    }
    if (!view.reader.Decode(entries[i], discard, &flags, &error, bar ? bar.get() : &silent)) {
      problems->Error(view.label, error);
      return kExitProblem;
    }
    if (flags) problems->Error(view.label, EntryLabel(i, entries[i]) + ": " + DecodeFlagsText(flags));
    if (bar) bar->Add(kProgressPerFile);
  }
  if (bar) bar->Finish();

  const bool whole = !view.scan.problems.HasErrors();
  if (whole && entries.size() < 2) {
    problems->Error(view.label, "holds " + std::to_string(entries.size()) +
                                    " entries; a setup starts with the script and the licence");
  }
  const size_t payload = entries.size() > 2 ? entries.size() - 2 : 0;
  std::vector<std::string> names;
  for (size_t i = 2; i < entries.size(); ++i) {
    names.push_back(entries[i].name);
    std::string reason = BadNameReason(entries[i].name);
    if (!reason.empty()) {
      problems->Error(view.label, EntryLabel(i, entries[i]) + ": setup cannot place it, " + reason);
    }
  }
  if (view.haveScript) {
    if (whole && view.fileNum != static_cast<long>(payload)) {
      std::string effect = view.fileNum > static_cast<long>(payload)
                               ? "setup fails with \"Setup Error!\" after the last one"
                               : "setup never reads the rest";
      problems->Error(view.label, "[Install] FileNum is " + std::to_string(view.fileNum) +
                                      ", but the archive holds " + std::to_string(payload) +
                                      " payload files; " + effect);
    }
    CheckScript(view.script, view.label, names, problems);
    CheckScopeOfStub(view.script, view.scan.stub, view.label, problems);
  }
  if (problems->HasErrors()) return kExitProblem;
  out << view.label << ": ok: " << payload << " payload files, " << Thousands(view.scan.fileSize)
      << " bytes\n";
  return kExitOk;
}
