#include <map>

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

int ExtractSetup(const fs::path& setup, const fs::path& dir, bool progress, Diagnostics* problems) {
  SetupView view;
  if (!OpenSetup(setup, &view, problems)) return kExitProblem;
  if (problems->HasErrors()) return kExitProblem;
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
  if (problems->HasErrors()) {
    problems->Error(view.label, "nothing extracted");
    return kExitProblem;
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path base = fs::canonical(dir, ec);
  if (ec) {
    problems->Error(Display(dir), "cannot use the folder: " + ec.message());
    return kExitProblem;
  }

  uint64_t total = 0;
  for (const ArchiveEntry& entry : entries) total += entry.unpackedSize;
  Progress silent;
  std::unique_ptr<Progress> bar;
  if (progress && total > kProgressThreshold) bar.reset(new Progress(setup.filename().string(), total));

  std::vector<uint8_t> data;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    const fs::path target = base / PathOfStoredName(names[i]);
    const std::string label = Display(target);
    fs::create_directories(target.parent_path(), ec);
    // A link already in the folder could still lead elsewhere.
    fs::path parent = fs::canonical(target.parent_path(), ec);
    if (ec || !IsWithin(parent, base)) {
      problems->Error(label, ec ? "cannot create its folder: " + ec.message()
                                : "refused: a link on its path leads outside " + Display(base));
      continue;
    }
    std::string error;
    uint32_t flags = 0;
    if (!view.reader.Decode(entry, &data, &flags, &error, bar ? bar.get() : &silent)) {
      problems->Error(view.label, error);
      return kExitProblem;
    }
    if (flags) {
      problems->Error(view.label, EntryLabel(i, entry) + ": not extracted, " + DecodeFlagsText(flags));
      continue;
    }
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      problems->Error(label, "a folder is in the way; not extracted");
      continue;
    }
    // Replacing rather than opening over an existing file also replaces a
    // read-only one and never writes through a link.
    fs::remove(target, ec);
    if (!WriteWholeFile(target, data.data(), data.size(), &error)) {
      problems->Error(label, error);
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
  return problems->HasErrors() ? kExitProblem : kExitOk;
}
