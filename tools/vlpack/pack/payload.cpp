/*
 * Gathers the files a setup will carry and settles their names and order before they are packed. A
 * file comes in through CollectListedFiles or CollectFolder, which share one folder walk, and gets
 * its stored name from its path relative to a base folder. ApplyFilesSection may then reorder the
 * list, and CheckStoredNames judges the names without changing anything. Problems go to the
 * caller's Diagnostics, and the work goes on after most of them, so that one run can report
 * several.
 */
#include "tools/vlpack/pack/payload.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <unordered_map>

#include "src/format/keys.h"
#include "tools/vlpack/pack/archive_writer.h"
#include "tools/vlpack/pack/stored_names.h"
#include "tools/vlpack/script/script_check.h"

namespace {

// A name that holds a backslash would become a folder on Windows.
bool NameHasBackslash(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  // A Windows path takes every backslash as a separator, so a file name there cannot hold one.
  return false;
#else
  return path.filename().native().find('\\') != std::string::npos;
#endif
}

// Files are gathered in found and reach out only when the whole walk succeeded, so a folder that
// breaks off halfway adds none of its files. base may lie above folder: with base /p and folder
// /p/bin, the file /p/bin/x.dll is named relative to /p and keeps its bin part.
void AddFolder(const fs::path& folder, const fs::path& base, std::vector<PayloadFile>* out,
               Diagnostics* problems) {
  std::vector<PayloadFile> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  // A folder that cannot be read ends the walk with ec set (and the
  // iterator at its end): every file is packed or the build fails naming
  // the folder, the last one the walk was entering.
  fs::path current = folder;
  // increment(ec) reports a failure in ec, where ++it would throw; the loop condition then ends
  // the walk.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    current = path;
    std::error_code statError;
    // status follows links, so a link to a file is packed as the file it leads to. The links
    // themselves are told apart further down with symlink_status.
    fs::file_status status = fs::status(path, statError);
    if (NameHasBackslash(path)) {
      problems->Error(Display(path), "its name holds a backslash, which Windows reads as a "
                                     "folder separator; rename it");
      // Everything below would carry the same bad folder name, so the walk stays out of it and the
      // maker gets one error for the folder.
      if (fs::is_directory(status)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(status)) {
      // The iterator was made without the option to follow folder links, so it does not enter this
      // one by itself and a warning is all that is needed.
      if (fs::is_symlink(it->symlink_status())) {
        problems->Warning(Display(path), "a link to a folder; not followed, nothing below it is packed");
      } else if (fs::is_empty(path, statError)) {
        if (statError) {
          problems->Error(Display(path), "cannot read the folder: " + statError.message());
          it.disable_recursion_pending();
        } else {
          problems->Warning(Display(path), "empty folder; not packed (setup creates folders only "
                                           "for the files in them)");
        }
      }
      continue;
    }
    if (!fs::is_regular_file(status)) {
      // Three cases in this order: something that exists but is no regular file, such as a pipe; a
      // link whose target is missing, for which status says not found while the link itself is
      // still there; and anything else whose status could not be had.
      problems->Error(Display(path), fs::exists(status)
                                         ? "not a regular file; remove it from the folder"
                                         : fs::is_symlink(it->symlink_status())
                                               ? "a link that points nowhere; remove it or fix it"
                                               : "cannot read it: " + (statError ? statError.message()
                                                                                 : std::string("it vanished")));
      continue;
    }
    found.push_back({path, StoredNameOf(path.lexically_relative(base))});
  }
  if (ec) {
    std::error_code ignored;
    // current may be a file, when the walk failed while moving on from it; the folder to name is
    // then its parent.
    fs::path where = fs::is_directory(current, ignored) ? current : current.parent_path();
    problems->Error(Display(where), "cannot read the folder: " + ec.message());
    return;
  }
  SortByStoredName(&found);
  out->insert(out->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

}  // namespace

void SortByStoredName(std::vector<PayloadFile>* files) {
  // Each name folded once, not twice per comparison.
  std::vector<std::pair<std::string, size_t>> order;
  // Pairs of folded name and index are sorted in place of the files. The indexes must keep their
  // meaning until the last comparison, because ties are settled by looking up the names in *files.
  order.reserve(files->size());
  for (size_t i = 0; i < files->size(); ++i) order.emplace_back(FoldCase((*files)[i].storedName), i);
  std::stable_sort(order.begin(), order.end(), [files](const auto& a, const auto& b) {
    // A.txt and a.txt fold to the same text, so their own bytes decide and A.txt (0x41) comes
    // before a.txt (0x61). The order therefore does not depend on how the disk lists them.
    if (a.first != b.first) return a.first < b.first;
    return (*files)[a.second].storedName < (*files)[b.second].storedName;
  });
  std::vector<PayloadFile> sorted;
  sorted.reserve(files->size());
  // Files are moved out only now that sorting is done; each index occurs once in order, so none is
  // moved twice.
  for (const auto& entry : order) sorted.push_back(std::move((*files)[entry.second]));
  *files = std::move(sorted);
}

void CollectListedFiles(const std::vector<fs::path>& files, const fs::path& root,
                        std::vector<PayloadFile>* out, Diagnostics* problems) {
  std::error_code ec;
  // An empty root stands for the current folder. base and the full paths below are both absolute
  // and normalized, since lexically_relative compares the spellings part by part and does not look
  // at the disk.
  fs::path base = fs::absolute(root.empty() ? fs::path(".") : root, ec).lexically_normal();
  for (const fs::path& named : files) {
    // Named paths are relative to the root, like the names they are stored under.
    const fs::path file = named.is_absolute() || root.empty() ? named : root / named;
    fs::path full = fs::absolute(file, ec).lexically_normal();
    fs::path relative = full.lexically_relative(base);
    // With base /p, the file /q/a.txt gives ../q/a.txt, whose first part shows that it lies
    // outside. An empty result means there is no relative path at all, as between two Windows
    // drives.
    if (relative.empty() || *relative.begin() == ".." || relative == ".") {
      problems->Error(Display(file), "lies outside the root folder " + Display(base) +
                                         "; give --root a folder that holds it");
      continue;
    }
    fs::file_status status = fs::status(file, ec);
    if (fs::is_directory(status)) {
      // base, not the folder itself, is passed on, so files found below a listed folder are named
      // from the root like those listed singly.
      AddFolder(full, base, out, problems);
    } else if (NameHasBackslash(full)) {
      problems->Error(Display(file), "its name holds a backslash, which Windows reads as a "
                                     "folder separator; rename it");
    } else if (fs::is_regular_file(status)) {
      // The source stays as the maker spelled it, which is also how messages show it; only the
      // stored name comes from the normalized path.
      out->push_back({file, StoredNameOf(relative)});
    } else if (!fs::exists(status)) {
      problems->Error(Display(file), "no such file");
    } else {
      problems->Error(Display(file), "not a regular file");
    }
  }
}

void CollectFolder(const fs::path& folder, std::vector<PayloadFile>* out, Diagnostics* problems) {
  AddFolder(folder, folder, out, problems);
}

// Works in two passes: the first checks the keys and notes where each named file goes, the second
// moves the files. With an error in any key the second pass is left out and the list keeps its
// order.
void ApplyFilesSection(const IniText& script, const std::string& scriptLabel,
                       std::vector<PayloadFile>* files, Diagnostics* problems) {
  const std::vector<IniText::Key> keys = script.Keys("Files");
  if (keys.empty()) return;
  const size_t kUnplaced = SIZE_MAX;
  // slotOf is indexed by a file's present position and slotTaken by its new one; mixing them up
  // would still stay in bounds and go unnoticed.
  std::vector<size_t> slotOf(files->size(), kUnplaced);  // place each named file goes to
  std::vector<bool> slotTaken(files->size(), false);
  std::unordered_map<std::string, size_t> byName;
  byName.reserve(files->size());
  // Of two files with one comparable name the later index stays in the map. CheckStoredNames
  // refuses such a pair.
  for (size_t i = 0; i < files->size(); ++i) byName[ComparableName((*files)[i].storedName)] = i;
  std::map<size_t, std::string> namedBy;  // file index -> key that named it
  bool ok = true;

  for (const IniText::Key& key : keys) {
    const std::string where = "[Files] " + key.name;
    const std::optional<uint64_t> index = FamilyKeyIndex("file", key.name);
    if (!index) {
      problems->Error(scriptLabel, where + ": not a file key (filea, fileb, ..., file160, ...); rename it");
      ok = false;
      continue;
    }
    // The index is compared while it still has 64 bits. Cast to size_t first, a huge one could
    // wrap to a valid place in a 32-bit build.
    if (*index >= files->size()) {
      // The range is left out for an empty payload, where size() - 1 would wrap around.
      problems->Error(scriptLabel, where + ": past the last payload file (" +
                                       std::to_string(files->size()) + " files" +
                                       (files->empty() ? std::string()
                                                       : ", filea to " + KeyName("file", files->size() - 1)) +
                                       "); use a key within them");
      ok = false;
      continue;
    }
    const size_t slot = static_cast<size_t>(*index);
    auto found = byName.find(ComparableName(key.value));
    if (found == byName.end()) {
      problems->Error(scriptLabel, where + ": \"" + key.value +
                                       "\" is not one of the payload files; correct the name");
      ok = false;
      continue;
    }
    if (namedBy.count(found->second)) {
      problems->Error(scriptLabel, where + ": \"" + key.value + "\" is named already by " +
                                       namedBy[found->second] + "; name each file once");
      ok = false;
      continue;
    }
    // Two keys of one index would put two files in one place, and the second move would lose the
    // first file.
    if (slotTaken[slot]) {
      problems->Error(scriptLabel, where + ": the key is given twice; give it once");
      ok = false;
      continue;
    }
    namedBy[found->second] = key.name;
    slotOf[found->second] = slot;
    slotTaken[slot] = true;
  }
  if (!ok) return;

  std::vector<PayloadFile> ordered(files->size());
  std::vector<PayloadFile> rest;
  // With files A, B, C, D and only fileb=D, D goes to place 1 and rest holds A, B, C; filling the
  // free places in turn gives A, D, B, C. Each named file takes a place of its own, so rest holds
  // exactly as many files as there are free places and next cannot run past its end.
  for (size_t i = 0; i < files->size(); ++i) {
    if (slotOf[i] != kUnplaced) ordered[slotOf[i]] = std::move((*files)[i]);
    else rest.push_back(std::move((*files)[i]));
  }
  size_t next = 0;
  for (size_t slot = 0; slot < ordered.size(); ++slot) {
    if (!slotTaken[slot]) ordered[slot] = std::move(rest[next++]);
  }
  *files = std::move(ordered);
}

void CheckStoredNames(const std::vector<PayloadFile>& files, Diagnostics* problems) {
  // Holds pointers into files, which stays unchanged while they are in use.
  std::unordered_map<std::string, const PayloadFile*> seen;
  seen.reserve(files.size());
  for (const PayloadFile& file : files) {
    const std::string label = Display(file.source);
    std::string reason = BadNameReason(file.storedName);
    if (!reason.empty()) {
      problems->Error(label, "cannot be stored as \"" + file.storedName + "\": " + reason +
                                 "; rename it");
      // A refused name is not entered in seen, so it gets this one error and no later file is
      // called its duplicate.
      continue;
    }
    std::string key = ComparableName(file.storedName);
    // emplace leaves an existing entry alone, so at points to the first file of that name and the
    // message can show both sources.
    auto [at, added] = seen.emplace(key, &file);
    if (!added) {
      problems->Error(label, "is stored as \"" + file.storedName + "\", like " +
                                 Display(at->second->source) +
                                 " (Windows ignores case); pack only one of them");
      continue;
    }
    if (key == FoldCase(kScriptStoredName)) {
      problems->Error(label, "\"" + file.storedName + "\" is the name setup gives the script in "
                             "the install directory, where the uninstaller reads it; rename the file");
    } else if (key == FoldCase(kLicenseStoredName)) {
      problems->Error(label, "\"" + file.storedName + "\" is the name setup gives the licence in "
                             "the install directory, where the uninstaller deletes it; rename the file");
    }
  }
}
