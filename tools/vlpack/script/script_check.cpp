/*
 * Judges a setup script against the limits of the setup program that reads it, and works out which
 * log key a payload file gets. CheckScript runs a ScriptChecker once: the [Install] checks leave
 * behind the names, the group folder and flags saying that they fit, the [Links] checks use these
 * for composed paths, and the shortcut count feeds the log room check. FamilyKey, KeyName and
 * FamilyKeyIndex convert between zero-based indices and keys such as linka, and PayloadLogKeys and
 * CopyModes build on FamilyKey. Findings go to Diagnostics; the script itself is not changed.
 */
#include "tools/vlpack/script/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <unordered_set>

#include "src/base/utf8.h"
#include "src/format/keys.h"
#include "tools/vlpack/pack/manifest_scope.h"
#include "tools/vlpack/pack/stored_names.h"

// Paths below the Windows directory are measured with this one, 10 characters long. A longer
// directory on the user's machine lengthens the real paths by the difference.
const char* const kAssumedWindowsDir = "C:\\WINDOWS";
// This folder has 52 characters against 30 for C:\WINDOWS\Start Menu\Programs, so a shortcut path
// that fits there can be too long here by up to 22.
const char* const kTodaysProgramsFolder = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

namespace {

// A text's length as setup counts it against its buffers: in UTF-16 units
// where it is UTF-8, else in bytes (the maker's ANSI text).
size_t Chars(const std::string& text) {
  // A negative count marks text that is not UTF-8. In UTF-8 a two-byte letter counts as one unit,
  // so a text may hold more bytes than the limit it is measured against.
  int32_t units = Utf8Units(reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()));
  return units < 0 ? text.size() : static_cast<size_t>(units);
}

// Texts setup composes around the product name and the install directory,
// with the capacity of the buffer each is composed in; %s is the value.
struct Composition {
  // Held as a bare pointer, so a format built at run time must outlive the list, as command does
  // in CheckDefDir.
  const char* format;
  // A composed text of exactly this length still fits.
  size_t capacity;
  const char* what;
};

// Length of format with every %s replaced by a value of length n.
size_t ComposedLength(const std::string& format, size_t n) {
  size_t length = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // The two characters of the placeholder count as n and are skipped together. For
    // %s\Uninstal.inf and n = 20 the result is 20 + 13 = 33.
    if (format.compare(i, 2, "%s") == 0) {
      length += n;
      ++i;
    } else {
      ++length;
    }
  }
  return length;
}

// The longest value that fits every composition, and the one that binds.
size_t LongestFitting(const std::vector<Composition>& list, const Composition** binding) {
  // Starting from kValueLimit leaves binding null when no composition is tighter. Callers read
  // binding only for a value longer than the result, and they have already refused values above
  // kValueLimit, so it is set by then.
  size_t best = kValueLimit;
  *binding = nullptr;
  for (const Composition& c : list) {
    // n grows only after n + 1 was found to fit, so it ends at the longest fitting length. Each
    // format needs a %s, or its length would not grow and the loop would not end.
    size_t n = 0;
    while (ComposedLength(c.format, n + 1) <= c.capacity) ++n;
    // On a tie the earlier composition stays the one named in the message.
    if (n < best) {
      best = n;
      *binding = &c;
    }
  }
  return best;
}

std::string WithWindowsDir(const char* tail) { return std::string(kAssumedWindowsDir) + tail; }

bool HasAnyOf(const std::string& text, const char* characters) {
  return text.find_first_of(characters) != std::string::npos;
}

bool HasControl(const std::string& text) {
  // Plain char may be signed. Without the cast, UTF-8 bytes above 127 would be negative and pass
  // for control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  // The size test comes first because the start of substr would wrap for a text shorter than the
  // tail.
  return text.size() >= n && EqualNoCase(std::string_view(text).substr(text.size() - n), tail);
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Serves one run over one script. The constructor gathers the payload paths, and the checks hand
// results on to each other through the members.
class ScriptChecker {
 public:
  ScriptChecker(const IniText& script, const std::string& label,
                const std::vector<std::string>& names, Diagnostics* out)
      : script_(script), label_(label), names_(names), out_(out) {
    // Every payload file and every folder that holds one, for the link
    // targets: one pass, whatever the number of links.
    for (const std::string& name : names_) {
      // InPayload passes its target through ComparableName as well; both sides must, or equal
      // names would not meet. A file a\b\c.txt enters the set as a, a\b and the whole path.
      std::string path = ComparableName(name);
      for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
        payloadPaths_.insert(path.substr(0, at));
      }
      payloadPaths_.insert(std::move(path));
    }
  }

  // The order matters. CheckInstallKeys fills in the names and flags that CheckLinks needs;
  // without an [Install] section the flags stay false and the paths built on those names go
  // unchecked. CheckLogRoom comes last because it needs the shortcut count and the verdict on
  // [Uninstall].
  void Run() {
    if (!script_.HasSection("Install")) {
      Error("[Install]", "missing; add the section with at least AppName= and DefDir=");
    } else {
      CheckInstallKeys();
    }
    CheckLinks();
    CheckCopymode();
    CheckUninstall();
    CheckLogRoom();
  }

 private:
  void Error(const std::string& where, const std::string& message) {
    out_->Error(label_, where + ": " + message);
  }
  void Warning(const std::string& where, const std::string& message) {
    out_->Warning(label_, where + ": " + message);
  }

  // One line per key: the first limit it breaks.
  bool CheckValueLength(const std::string& where, const std::string& value) {
    // A value of exactly kValueLimit characters passes. Callers look at composed lengths only
    // after true, so one overlong value does not bring follow-up errors.
    if (Chars(value) <= kValueLimit) return true;
    Error(where, std::to_string(Chars(value)) + " characters; setup reads at most " +
                     std::to_string(kValueLimit) + "; shorten it");
    return false;
  }

  void CheckInstallKeys() {
    static const char* const known[] = {"DefDir", "AppName", "AppBy",  "CompReg",
                                        "VerNum", "Scope",   "FileNum"};
    for (const IniText::Key& key : script_.Keys("Install")) {
      bool isKnown = std::any_of(std::begin(known), std::end(known),
                                 [&](const char* k) { return EqualNoCase(key.name, k); });
      if (!isKnown) {
        Warning("[Install] " + key.name,
                "not a key setup reads (DefDir, AppName, AppBy, CompReg, VerNum, Scope); check "
                "the spelling");
      }
    }
    appName_ = script_.GetText("Install", "AppName");
    defDir_ = script_.GetText("Install", "DefDir");
    std::string scopeProblem;
    // The scope has to be known before CheckDefDir, which lets a per-user setup leave DefDir out
    // or give a relative one.
    if (!ReadSetupScope(script_, &scope_, &scopeProblem)) Error("[Install] Scope", scopeProblem);
    CheckAppName();
    CheckDefDir();
    CheckValueLength("[Install] AppBy", script_.GetText("Install", "AppBy"));

    std::string verNum = script_.GetText("Install", "VerNum");
    if (CheckValueLength("[Install] VerNum", verNum) && appNameFits_) {
      // The 3 stands for the blank, dash and blank between the two: a name of 20 and a version of
      // 5 characters make 28.
      size_t length = Chars(appName_) + 3 + Chars(verNum);
      if (length > kTextLimit) {
        Error("[Install] VerNum", "the uninstall list's display name \"AppName - VerNum\" is " +
                                      std::to_string(length) + " characters; setup's buffer holds " +
                                      std::to_string(kTextLimit) + "; shorten VerNum or AppName");
      }
    }
    std::string compReg = script_.GetText("Install", "CompReg");
    if (CheckValueLength("[Install] CompReg", compReg) && appNameFits_) {
      // The root with its backslash has 9 characters and the backslash before AppName is one more,
      // so a CompReg of 8 and a name of 20 make 38.
      size_t length = std::strlen("Software\\") + Chars(compReg) + 1 + Chars(appName_);
      if (length > kTextLimit) {
        Error("[Install] CompReg", "the registry path Software\\CompReg\\AppName is " +
                                       std::to_string(length) + " characters; setup's buffer holds " +
                                       std::to_string(kTextLimit) + "; shorten CompReg or AppName");
      }
    }
  }

  // Goes from the value itself to the texts composed of it and returns at the first fault.
  // appNameFits_ is therefore set only for a name that passed all of it, and other checks may
  // build on such a name without repeating the tests.
  void CheckAppName() {
    const std::string where = "[Install] AppName";
    if (appName_.empty()) {
      Error(where, "missing or empty; give the product's name");
      return;
    }
    if (!CheckValueLength(where, appName_)) return;
    if (HasAnyOf(appName_, "\\/:*?\"<>|") || HasControl(appName_)) {
      Error(where, "names the program group folder and the registry entry, so it cannot hold "
                   "\\ / : * ? \" < > | or control characters; remove them");
      return;
    }
    // The completion message has 136 fixed characters, line feeds included, and holds the name
    // three times. At 511 it allows (511 - 136) / 3 = 125 characters for the name.
    const std::vector<Composition> uses = {
        {"%s Setup is complete.  To run %s, click its menu\nitem on the Start Menu.  If you "
         "need help getting started,\nclick the %s Help menu item there.",
         511, "the completion message (which holds it three times)"},
        {"If you have a previous version of %s running,\nyou must exit it before running this "
         "setup program.  Continue?",
         kTextLimit, "the previous-version question"},
        {"%s Setup is ready to finish the installation.", kTextLimit, "the wizard's caption"},
        {"Are you sure you want to completely\nremove %s from your computer?", kTextLimit,
         "the uninstall question"},
        {"%s has been uninstalled.\r\nSome files could not be removed.", kTextLimit,
         "the uninstall message"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", kTextLimit,
         "the uninstall registry key"},
    };
    const Composition* binding;
    size_t longest = LongestFitting(uses, &binding);
    if (Chars(appName_) > longest) {
      Error(where, std::to_string(Chars(appName_)) + " characters; " + binding->what +
                       " fits at most " + std::to_string(longest) + "; shorten it");
      return;
    }
    // The fixed part has 31 characters, so a name of 20 makes 51. CheckLinks later appends the
    // shortcut's file name to this text.
    groupFolder_ = WithWindowsDir("\\Start Menu\\Programs\\") + appName_;
    if (Chars(groupFolder_) > kTextLimit) {
      Error(where, "the program group folder " + groupFolder_ + " is " +
                       std::to_string(Chars(groupFolder_)) + " characters; setup's buffer holds " +
                       std::to_string(kTextLimit) + "; shorten it");
      return;
    }
    appNameFits_ = true;
  }

  // Sets defDirFits_ only for a full drive or network path that passed the checks here. A relative
  // DefDir of a per-user setup leaves it false even when accepted, so CheckLinks does not measure
  // paths below it.
  void CheckDefDir() {
    const std::string where = "[Install] DefDir";
    const bool perUser = scope_ == SetupScope::kUser;
    // A per-user setup offers the user's own programs folder without one.
    if (defDir_.empty() && perUser) return;
    if (defDir_.empty()) {
      Error(where, "missing or empty; give the default install directory, e.g. "
                   "C:\\Program Files\\" + (appName_.empty() ? std::string("Demo") : appName_));
      return;
    }
    if (!CheckValueLength(where, defDir_)) return;
    // back() needs a text that is not empty, which the returns above ensure.
    if (defDir_.back() == '\\' || defDir_.back() == '/') {
      Error(where, "ends with a backslash; remove it (setup appends \\ and each file name)");
      return;
    }
    bool drive = defDir_.size() >= 3 && std::isalpha(static_cast<unsigned char>(defDir_[0])) &&
                 defDir_[1] == ':' && (defDir_[2] == '\\' || defDir_[2] == '/');
    bool network = defDir_.compare(0, 2, "\\\\") == 0;
    // The drive's colon is cut off before the search, as a colon is refused anywhere else: C:\Demo
    // is searched as \Demo. A network path is searched whole.
    std::string rest = defDir_.substr(drive ? 2 : 0);
    if (HasAnyOf(rest, ":*?\"<>|") || HasControl(defDir_)) {
      Error(where, "holds characters Windows does not allow in a path (: * ? \" < > | or "
                   "control characters); remove them");
      return;
    }
    if (!drive && !network && perUser) {
      // Taken below %LOCALAPPDATA%\Programs, whose length only the user's
      // machine knows: setup checks the whole path on its Where page.
      if (defDir_[0] == '\\' || defDir_[0] == '/' || defDir_.find("..") != std::string::npos) {
        Error(where, "a per-user setup takes a relative DefDir below the user's programs folder "
                     "(%LOCALAPPDATA%\\Programs); give a name there, e.g. " +
                         (appName_.empty() ? std::string("Demo") : appName_) +
                         ", or a full path");
      }
      return;
    }
    if (!drive && !network) {
      Error(where, "is not a full path with a drive, e.g. C:\\Program Files\\Demo; setup "
                   "refuses it unless the user types another");
      return;
    }
    std::vector<Composition> uses = {
        {"%s\\Uninstal.inf", kTextLimit, "the script's path in the uninstall log"},
    };
    // The list takes this text by pointer, so it must stay alive and unchanged until the messages
    // below are made. Its 37 fixed characters against the 13 of the log path make it the tighter
    // of the two.
    std::string command = WithWindowsDir("\\Vluninst.exe %s\\uninstal.inf");
    uses.push_back({command.c_str(), kTextLimit,
                    "the uninstall command in the registry (with the Windows directory C:\\WINDOWS)"});
    const Composition* binding;
    size_t longest = LongestFitting(uses, &binding);
    if (Chars(defDir_) > longest) {
      Error(where, std::to_string(Chars(defDir_)) + " characters; " + binding->what +
                       " fits at most " + std::to_string(longest) + "; shorten it");
      return;
    }
    // If the longest payload name fits, the shorter ones do too. With no payload files max_element
    // returns end(), which must not be dereferenced.
    auto longestName = std::max_element(names_.begin(), names_.end(),
        [](const std::string& a, const std::string& b) { return Chars(a) < Chars(b); });
    if (longestName != names_.end() && Chars(defDir_) + 1 + Chars(*longestName) > kTextLimit) {
      Error(where, "with \\" + *longestName + " it makes a path of " +
                       std::to_string(Chars(defDir_) + 1 + Chars(*longestName)) +
                       " characters; setup's buffer holds " + std::to_string(kTextLimit) +
                       "; shorten DefDir or the file's path");
      return;
    }
    defDirFits_ = true;
  }

  // True when target names a payload file, or a folder that holds some.
  bool InPayload(const std::string& target) const {
    return payloadPaths_.count(ComparableName(target)) != 0;
  }

  // Walks the pairs in setup's order. A faulty pair does not end the walk, so one run reports the
  // faults of all pairs reached. Afterwards walked is the index of the first missing link, and the
  // second loop uses it to find keys that lie beyond the gap.
  void CheckLinks() {
    // Indexed once, because two lookups per pair through script_ would scan the text again each
    // time.
    const SectionIndex links(script_, "Links");
    std::set<std::string> shortcutFiles;
    // Setup walks the pairs from linka on and stops at the first missing
    // link key.
    uint64_t walked = 0;
    for (;; ++walked) {
      const std::string linkKey = FamilyKey("link", walked);
      // An empty key means the family has no further names, which ends the walk even without a
      // gap.
      if (linkKey.empty()) break;
      std::string target = links.Text(linkKey);
      if (target.empty()) break;
      // Counted before the checks, so that CheckLogRoom allows a log key for a shortcut whose
      // entry is still to be corrected.
      ++shortcuts_;
      const std::string where = "[Links] " + KeyName("link", walked);
      if (CheckValueLength(where, target)) {
        if (!InPayload(target)) {
          Error(where, Quote(target) + " is not one of the payload files; pack it or correct the name");
        } else if (defDirFits_ && Chars(defDir_) + 1 + Chars(target) > kTextLimit) {
          Error(where, "DefDir\\" + target + " is " +
                           std::to_string(Chars(defDir_) + 1 + Chars(target)) +
                           " characters; setup's buffer holds " + std::to_string(kTextLimit) +
                           "; shorten DefDir or the path");
        }
      }
      const std::string fileKey = FamilyKey("linkfile", walked);
      std::string file = fileKey.empty() ? std::string() : links.Text(fileKey);
      const std::string fileWhere = "[Links] " + KeyName("linkfile", walked);
      if (file.empty()) {
        Error(fileWhere, "missing; give the shortcut's file name for " + KeyName("link", walked) +
                             ", e.g. " + (appName_.empty() ? std::string("Demo") : appName_) + ".LNK");
        // The loop's increment still runs, so the next pair is looked at although this one has no
        // usable file name.
        continue;
      }
      if (!CheckValueLength(fileWhere, file)) continue;
      if (HasAnyOf(file, "\\/")) {
        Error(fileWhere, "the shortcut goes straight into the program group folder; give a file "
                         "name without folders");
        continue;
      }
      if (HasAnyOf(file, ":*?\"<>|") || HasControl(file)) {
        Error(fileWhere, "holds characters Windows does not allow in file names "
                         "(: * ? \" < > | or control characters); remove them");
        continue;
      }
      if (!EndsWithNoCase(file, ".lnk")) {
        Warning(fileWhere, Quote(file) + " does not end in .LNK; the shell shows a shortcut only "
                           "under that extension, and setup takes the part before the last dot "
                           "as its description");
      }
      // The name is folded first because Windows takes Demo.lnk and DEMO.LNK for one file. insert
      // reports in second whether the name was new.
      if (!shortcutFiles.insert(FoldCase(file)).second) {
        Warning(fileWhere, Quote(file) + " is already the file of an earlier shortcut; the "
                           "later one replaces it");
      }
      // groupFolder_ can be relied on only when AppName passed its checks, so both path lengths
      // are skipped otherwise.
      if (!appNameFits_) continue;
      if (Chars(groupFolder_) + 1 + Chars(file) > kTextLimit) {
        Error(fileWhere, "the shortcut's path " + groupFolder_ + "\\" + file + " is " +
                             std::to_string(Chars(groupFolder_) + 1 + Chars(file)) +
                             " characters; setup's buffer holds " + std::to_string(kTextLimit) +
                             "; shorten it or AppName");
        continue;
      }
      // Today the group lies in the longer all-users Programs folder, and
      // setup silently passes over a shortcut whose path does not fit.
      const std::string today = std::string(kTodaysProgramsFolder) + "\\" + appName_ + "\\" + file;
      if (Chars(today) > kTextLimit) {
        Warning(fileWhere, "under today's all-users Programs folder the shortcut's path " + today +
                               " is " + std::to_string(Chars(today)) + " characters; setup makes "
                               "no shortcut whose path passes " + std::to_string(kTextLimit) +
                               ", so this one is left out there; shorten it or AppName");
      }
    }
    // Setup stops at the first missing linkX: later pairs are never read.
    std::set<uint64_t> warned;
    for (const IniText::Key& key : script_.Keys("Links")) {
      // A name matches at most one of the two stems: linkfilea leaves filea after link, which is
      // neither a single letter nor a number.
      std::optional<uint64_t> index = FamilyKeyIndex("linkfile", key.name);
      if (!index) index = FamilyKeyIndex("link", key.name);
      if (!index) {
        Warning("[Links] " + key.name, "not a shortcut key (linka, linkfilea, linkb, ...); setup ignores it");
      } else if (*index >= walked && !key.value.empty() && warned.insert(*index).second) {
        // One warning per index is enough: linkd and linkfiled share index 3, and the set lets the
        // first of them through.
        Warning("[Links] " + key.name, "never read: setup stops at the first missing link key (" +
                                           KeyName("link", walked) +
                                           "); number the shortcuts without gaps");
      }
    }
  }

  void CheckCopymode() {
    // A [Copymode] key refers to the log key of a file, so the keys the payload will take are
    // worked out first. A well-formed key outside that set is then reported as having no effect.
    const std::vector<uint64_t> keys = PayloadLogKeys(script_, names_.size());
    const std::unordered_set<uint64_t> used(keys.begin(), keys.end());
    for (const IniText::Key& key : script_.Keys("Copymode")) {
      const std::string where = "[Copymode] " + key.name;
      std::optional<uint64_t> index = FamilyKeyIndex("file", key.name);
      if (!index) {
        Warning(where, "not a copy-mode key (filea, fileb, ..., file160, ...); setup ignores it");
        continue;
      }
      // Compared as text, so 02 and 2x draw the warning although ProfileInt reads both as 2.
      bool plain = key.value == "1" || key.value == "2" || key.value == "3";
      if (!plain) {
        long mode = ProfileInt(key.value);
        // Numbers other than 2 and 3 act as overwrite, so 7 and abc are both reported as 1.
        const char* acts = mode == 2 ? "2 (ask)" : mode == 3 ? "3 (keep)" : "1 (overwrite)";
        Warning(where, Quote(key.value) + " acts as " + acts +
                           "; write 1 (overwrite), 2 (ask) or 3 (keep)");
      }
      if (!used.count(*index)) {
        // keys is empty when there are no payload files, so that case is settled before front()
        // and back() are called.
        std::string range = names_.empty() ? std::string("there are no payload files")
                            : std::to_string(names_.size()) + " payload files take " +
                                  KeyName("file", keys.front()) +
                                  (names_.size() > 1 ? " to " + KeyName("file", keys.back()) : std::string());
        Warning(where, "no payload file gets this key (" + range + "); it has no effect");
      }
    }
  }

  void CheckUninstall() {
    for (const IniText::Key& key : script_.Keys("Uninstall")) {
      // A key with an empty value is still free for the log; PayloadLogKeys takes it the same way.
      if (key.value.empty()) continue;
      Error("[Uninstall]", "the section already holds " + key.name + "=" + key.value +
                               "; the uninstaller would delete what it names, and setup logs "
                               "after such keys, which shifts the [Copymode] keys; remove the "
                               "section (setup writes it)");
      uninstallTaken_ = true;
      return;
    }
  }

  void CheckLogRoom() {
    if (uninstallTaken_) return;  // reported above; the count would only repeat it
    // shortcuts_ holds the pairs setup will really walk, so links beyond a gap take no room in
    // this count.
    std::string problem = LogRoomProblem(names_.size(), shortcuts_);
    if (!problem.empty()) Error("[Uninstall]", problem);
  }

  // These refer to the caller's objects, which must outlive the checker. CheckScript ensures it by
  // using a temporary within one statement.
  const IniText& script_;
  const std::string& label_;
  const std::vector<std::string>& names_;
  Diagnostics* out_;
  std::string appName_, defDir_, groupFolder_;
  SetupScope scope_ = SetupScope::kMachine;
  // The first two stay false until the value has passed its whole chain of checks, so a missing
  // [Install] section leaves them false as well.
  bool appNameFits_ = false, defDirFits_ = false, uninstallTaken_ = false;
  uint64_t shortcuts_ = 0;
  std::unordered_set<std::string> payloadPaths_;
};

}  // namespace

void CheckScriptBytes(const std::string& bytes, const std::string& label, Diagnostics* out) {
  // The byte order marks are tested first, because UTF-16 text in Latin letters is full of zero
  // bytes and would otherwise get the vaguer message below.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    out->Error(label, "is UTF-16 text; save it as UTF-8");
  } else if (bytes.find('\0') != std::string::npos) {
    out->Error(label, "holds a zero byte; save it as UTF-8 text");
  }
}

void CheckLicenseText(const std::vector<uint8_t>& text, const std::string& label, Diagnostics* out) {
  if (text.empty()) {
    out->Error(label, "is empty; the user would accept a blank licence; write the licence text there");
    return;
  }
  if (std::find(text.begin(), text.end(), 0) != text.end()) {
    out->Warning(label, "holds a zero byte; the licence dialog shows the text only up to it");
  }
  // Counted in bytes, not characters; exactly kLicenseShown bytes pass. A text with a zero byte
  // can get this warning as well.
  if (text.size() > kLicenseShown) {
    out->Warning(label, "is " + std::to_string(text.size()) + " bytes; the licence box of older "
                        "Windows versions shows at most " + std::to_string(kLicenseShown) +
                        ", and the rest is cut off; shorten it");
  }
}

void CheckScript(const IniText& script, const std::string& label,
                 const std::vector<std::string>& payloadNames, Diagnostics* out) {
  ScriptChecker(script, label, payloadNames, out).Run();
}

std::string FamilyKey(const char* stem, uint64_t index) {
  char key[kKeyCapacity];
  // An empty result means there is no such key, which is how the walks over a family end. The
  // range test must come before the cast, since an index above 32 bits would be cut down and name
  // another key.
  if (index > kLastLogKey || !FormKey(key, stem, static_cast<unsigned>(index))) return std::string();
  return key;
}

// Makes names for messages, so it returns something readable even for an index that FamilyKey
// refuses. Numbered keys count from one: index 159 reads as 160.
std::string KeyName(const char* stem, uint64_t index) {
  if (index >= kKeysPerFamily) return std::string(stem) + std::to_string(index + 1);
  const int letter = KeyLetter(static_cast<unsigned>(index));
  if (letter < 127) return std::string(stem) + static_cast<char>(letter);
  // A code from 127 on would not print as an ASCII character, so it is shown as # and its number.
  return std::string(stem) + "#" + std::to_string(letter);
}

// Reverses FamilyKey: linkc with the stem link gives 2, and file160 with the stem file gives 159.
// The stem may be in any case. A name that FamilyKey could not have formed for some index gives
// nothing.
std::optional<uint64_t> FamilyKeyIndex(const char* stem, const std::string& name) {
  const size_t n = std::strlen(stem);
  if (name.size() <= n || !EqualNoCase(std::string_view(name).substr(0, n), stem)) return std::nullopt;
  const std::string rest = name.substr(n);
  uint64_t index;
  // A single digit is not a letter key and is left to the number branch.
  if (rest.size() == 1 && !std::isdigit(static_cast<unsigned char>(rest[0]))) {
    char letter = rest[0];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    // Compared as unsigned char, so that bytes above 127 count as high codes and are not refused
    // as negative ones.
    if (static_cast<unsigned char>(letter) < kFirstKeyLetter) return std::nullopt;
    index = static_cast<unsigned char>(letter) - kFirstKeyLetter;
  } else {
    // A number: no sign, no leading zero, at least the first numbered key.
    if (rest.size() > 19 || rest[0] == '0' ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    // At most 19 digits get this far, and the largest such number is below the 64-bit limit, so
    // stoull does not throw.
    uint64_t number = std::stoull(rest);
    // Indices in this range are spelled with a letter, so a number for one of them is no key.
    if (number <= kKeysPerFamily) return std::nullopt;
    index = number - 1;
  }
  // The range of the family is left to FamilyKey, so both directions agree on the last key.
  if (FamilyKey(stem, index).empty()) return std::nullopt;
  return index;
}

std::vector<uint64_t> PayloadLogKeys(const IniText& script, size_t count) {
  // Probe as setup does: a profile read of each candidate key, which takes
  // the first key of that name in any case ("fileA" answers for "filea").
  const SectionIndex log(script, "Uninstall");
  // Holds one element per payload file, in payload order. With filea and filed already filled in
  // the script, four files get the indices 1, 2, 4 and 5.
  std::vector<uint64_t> keys;
  keys.reserve(count);
  uint64_t index = 0;
  bool out = false;
  for (size_t i = 0; i < count; ++i) {
    while (!out) {
      const std::string key = FamilyKey("file", index);
      if (key.empty()) {
        // Once the keys run out, the remaining files all get kNoLogKey without further probing.
        out = true;
      } else if (log.Text(key).empty()) {
        // A key that is missing or has an empty value is free, and index stays on it for this
        // file.
        break;
      } else {
        ++index;
      }
    }
    keys.push_back(out ? kNoLogKey : index++);  // the key now holds this file's path
  }
  return keys;
}

long CopyModes::Of(uint64_t logKey) const {
  // A file without a log key has no [Copymode] key to go by, so it takes the same default as a
  // file whose key is missing.
  if (logKey == kNoLogKey) return 1;
  // The number is passed on as read, without a range check; CopyModeText copes with values other
  // than 1, 2 and 3.
  return section_.Int(FamilyKey("file", logKey), 1);
}

std::string LogRoomProblem(uint64_t files, uint64_t shortcuts) {
  // The 2 are the licence and the script. Indices start at 0, hence needed - 1 below: 10 files and
  // 3 shortcuts need 15 keys, the last at index 14.
  const uint64_t needed = files + 2 + shortcuts;
  if (needed - 1 <= kLastLogKey) return std::string();
  return "the log needs " + std::to_string(needed) + " keys (" + std::to_string(files) +
         " files, the licence, the script, " + std::to_string(shortcuts) + " shortcuts); " +
         "setup's last key is " + KeyName("file", kLastLogKey) + "; pack fewer files or shortcuts";
}

std::string CopyModeText(long mode) {
  switch (mode) {
    case 1: return "1 overwrite";
    case 2: return "2 ask";
    case 3: return "3 keep";
    // Other numbers keep their own value in the text, so the listing shows what the script says
    // next to what it does.
    default: return std::to_string(mode) + " (overwrite)";
  }
}
