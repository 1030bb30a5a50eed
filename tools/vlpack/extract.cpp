#include <map>
#include <set>

#include "tools/vlpack/archive_writer.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/setup_view.h"
#include "tools/vlpack/stored_names.h"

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

int ExtractSetup(const fs::path& setup, const fs::path& dir, bool force, bool progress,
                 Diagnostics* problems) {
  SetupView view;
  if (!OpenSetup(setup, &view, problems)) return kExitProblem;
  // A stub unlike the shipped ones is check's business; what extraction
  // needs is an archive that matches its seal.
  VerifyStubAndSeal(&view, problems, true);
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
  if (progress && total > kProgressThreshold) bar.reset(new Progress(setup.filename().string(), total));

  std::set<fs::path> readyFolders;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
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
        continue;
      }
      readyFolders.insert(target.parent_path());
    }
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      problems->Error(label, "a folder is in the way; not extracted");
      continue;
    }
    // The bytes go to a file beside the target, which replaces it only when
    // the entry decoded whole: a damaged entry leaves nothing behind, and
    // replacing never writes through a link.
    PendingFile file(target);
    std::string error, writeError;
    if (!file.Open(&error)) {
      problems->Error(label, error);
      continue;
    }
    uint32_t flags = 0;
    const SetupReader::Sink sink = [&](const uint8_t* data, size_t size) {
      if (writeError.empty()) file.Write(data, size, &writeError);
    };
    if (!view.reader.Decode(entry, sink, &flags, &error, bar ? bar.get() : &silent)) {
      problems->Error(view.label, error);
      return kExitProblem;
    }
    if (flags) {
      problems->Error(view.label, EntryLabel(i, entry) + ": not extracted, " + DecodeFlagsText(flags));
      continue;
    }
    if (!writeError.empty() || !file.Commit(&error, force)) {
      problems->Error(label, writeError.empty() ? error : writeError);
      continue;
    }
    int64_t time;
    if (!InstalledTime(entry.stamp, &time)) {
      problems->Warning(label, "its stored time " + FormatStamp(entry.stamp) +
                                   " is not a real date; the file keeps the current time");
    } else if (!SetModifiedUtc(target, time, &error)) {
      problems->Error(label, error);
    }
    if (!ApplyDosAttributes(target, entry.attributes, &error)) problems->Error(label, error);
  }
  if (bar) bar->Finish();
  return problems->HasErrors() ? kExitProblem : kExitOk;
}
