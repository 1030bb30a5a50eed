#include <map>
#include <memory>
#include <set>

#include "tools/vlpack/commands.h"
#include "tools/vlpack/pack/archive_writer.h"
#include "tools/vlpack/pack/stored_names.h"
#include "tools/vlpack/pending_file.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/read/setup_view.h"
#include "tools/vlpack/script/unicode_text.h"

namespace {

// True when path lies in dir (both already free of links and dots).
bool IsWithin(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace

int ExtractSetup(const fs::path& setup, const fs::path& dir, Replace replace,
                 ShowProgress progress, Diagnostics* problems) {
  const bool force = replace == Replace::kYes;
  SetupView view;
  if (!OpenSetup(setup, &view, problems)) return kExitProblem;
  // A stub unlike the shipped ones is check's business; what extraction
  // needs is an archive that matches its seal.
  VerifyStubAndSeal(&view, problems, StubCheck::kSealedOnly);
  if (problems->HasErrors()) {
    problems->Error(view.label, "nothing extracted");
    return kExitProblem;
  }
  const std::vector<ArchiveEntry>& entries = view.scan.entries;

  // Setup ignores the names stored with the script and the licence, so a
  // setup may carry none; those two then get the names setup gives them.
  std::vector<std::string> names;
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* fallback = i == 0 ? kScriptStoredName : i == 1 ? kLicenseStoredName : nullptr;
    names.push_back(entries[i].name.empty() && fallback ? fallback : entries[i].name);
  }

  // Every name is vetted before the first file is written.
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string reason = UnsafeNameReason(names[i]);
    if (!reason.empty()) {
      problems->Error(view.label, EntryLabel(i, entries[i]) + ": refused, " + reason);
      continue;
    }
    auto [at, added] = seen.emplace(ComparableName(names[i]), i);
    if (!added) {
      problems->Error(view.label, EntryLabel(i, entries[i]) + ": refused, it has the name of entry " +
                                      std::to_string(at->second + 1) + " and would replace it");
    }
  }
  // Nothing a user already has is replaced without --force.
  std::error_code ec;
  if (!force) {
    for (size_t i = 0; i < entries.size() && !problems->HasErrors(); ++i) {
      const fs::path target = dir / PathOfStoredName(names[i]);
      if (fs::exists(fs::symlink_status(target, ec))) {
        problems->Error(Display(target), "exists already; give --force to replace it");
      }
    }
  }
  if (problems->HasErrors()) {
    problems->Error(view.label, "nothing extracted");
    return kExitProblem;
  }

  fs::create_directories(dir, ec);
  fs::path base = fs::canonical(dir, ec);
  if (ec) {
    problems->Error(Display(dir), "cannot use the folder: " + ec.message());
    return kExitProblem;
  }

  uint64_t total = 0;
  for (const ArchiveEntry& entry : entries) total += entry.unpackedSize + kProgressPerFile;
  Progress silent;
  std::unique_ptr<Progress> bar;
  if (progress == ShowProgress::kYes && total > kProgressThreshold) bar.reset(new Progress(setup.filename().string(), total));

  // One file at a time: its folder, a file beside its target that takes
  // the bytes, and the target replaced only when the file decoded whole.
  std::set<fs::path> readyFolders;
  std::unique_ptr<PendingFile> file;
  std::string writeError;
  // Opens entry i's file; false (reported) when it cannot be written.
  auto begin = [&](size_t i) {
    file.reset();
    writeError.clear();
    if (bar) bar->Add(kProgressPerFile);
    const fs::path target = base / PathOfStoredName(names[i]);
    const std::string label = Display(dir / PathOfStoredName(names[i]));
    // A link already in the folder could still lead elsewhere. Each folder
    // is made and looked at once: extraction itself adds no links.
    if (!readyFolders.count(target.parent_path())) {
      fs::create_directories(target.parent_path(), ec);
      fs::path parent = fs::canonical(target.parent_path(), ec);
      if (ec || !IsWithin(parent, base)) {
        problems->Error(label, ec ? "cannot create its folder: " + ec.message()
                                  : "refused: a link on its path leads outside " + Display(base));
        return;
      }
      readyFolders.insert(target.parent_path());
    }
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      problems->Error(label, "a folder is in the way; not extracted");
      return;
    }
    // The bytes go to a file beside the target, which replaces it only when
    // the entry decoded whole: a damaged entry leaves nothing behind, and
    // replacing never writes through a link.
    file.reset(new PendingFile(target));
    std::string error;
    if (!file->Open(&error)) {
      problems->Error(label, error);
      file.reset();
    }
  };
  const SetupReader::Sink sink = [&](const uint8_t* data, size_t size) {
    if (file && writeError.empty()) file->Write(data, size, &writeError);
  };
  // Puts entry i's file in place with its stamp and attributes.
  auto end = [&](size_t i) {
    if (!file) return;
    const ArchiveEntry& entry = entries[i];
    const fs::path target = base / PathOfStoredName(names[i]);
    const std::string label = Display(dir / PathOfStoredName(names[i]));
    std::string error;
    const bool committed = writeError.empty() && file->Commit(&error, force);
    file.reset();
    if (!committed) {
      problems->Error(label, writeError.empty() ? error : writeError);
      return;
    }
    int64_t time;
    if (!InstalledTime(entry.stamp, &time)) {
      problems->Warning(label, "its stored time " + FormatStamp(entry.stamp) +
                                   " is not a real date; the file keeps the current time");
    } else if (!SetModifiedUtc(target, time, &error)) {
      problems->Error(label, error);
    }
    if (!ApplyDosAttributes(target, entry.attributes, &error)) problems->Error(label, error);
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    std::string error;
    uint32_t flags = 0;
    if (StartsBlock(entry.method)) {
      // Each file of the block is put in place as soon as its bytes match
      // its check; at damage, the file at hand and those after it are not.
      size_t at = i, ended = i;  // the file begun last, and the first not ended sound
      SetupReader::FileSink files{[&](size_t index) { at = index; begin(index); }, sink,
                                  [&](size_t index, bool sound) {
                                    if (!sound) return;
                                    end(index);
                                    ended = index + 1;
                                  }};
      if (!view.reader.DecodeBlock(entries, i, files, &flags, &error, bar ? bar.get() : &silent)) {
        problems->Error(view.label, error);
        return kExitProblem;
      }
      file.reset();  // a file left open by damage is not kept
      const size_t last = i + entry.blockFiles - 1;
      const std::string block = "block " + std::to_string(entry.block);
      if (flags && ended > at) {
        // Each file matched its own check: what failed came after them.
        problems->Error(view.label, block + " (entries " + std::to_string(i + 1) + " to " +
                                        std::to_string(last + 1) + "): " + DecodeFlagsText(flags) +
                                        "; its files matched their checks and were extracted");
      } else if (flags) {
        problems->Error(view.label, EntryLabel(at, entries[at]) + ": not extracted, " +
                                        DecodeFlagsText(flags) + " (" + block + ")");
        if (at < last) {
          problems->Error(view.label, "entries " + std::to_string(at + 2) + " to " +
                                          std::to_string(last + 1) + ": not extracted, they follow "
                                          "the damage in " + block);
        }
      }
      i = last;
      continue;
    }
    begin(i);
    // A setup that carries Unicode holds its script in UTF-16: written out
    // in UTF-8, as the maker writes it, so that it builds again as it is.
    const bool scriptInUtf16 = i == 0 && (view.scan.seal.methods & kSealUnicode);
    std::string held;
    const SetupReader::Sink hold = [&](const uint8_t* data, size_t size) {
      held.append(reinterpret_cast<const char*>(data), size);
    };
    if (!view.reader.Decode(entry, scriptInUtf16 ? hold : sink, &flags, &error,
                            bar ? bar.get() : &silent)) {
      problems->Error(view.label, error);
      return kExitProblem;
    }
    if (flags) {
      file.reset();
      problems->Error(view.label, EntryLabel(i, entry) + ": not extracted, " + DecodeFlagsText(flags));
      continue;
    }
    std::string utf8;
    if (scriptInUtf16) {
      if (!Utf8OfUtf16Le(held, &utf8)) utf8 = held;
      sink(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    }
    end(i);
  }
  if (bar) bar->Finish();
  return problems->HasErrors() ? kExitProblem : kExitOk;
}
