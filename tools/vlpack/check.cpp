/*
 * Tests a setup's archive and reports what it finds to `problems`, printing one ok line only when
 * no error stands there. Opening supplies the entries and the script; the entries after the script
 * are then decoded, and the counts, names and script are held against one another. Damage, wrong
 * counts and bad names are gathered in one run, but a failed opening or decode call ends it at
 * once.
 */
#include "tools/vlpack/commands.h"
#include "tools/vlpack/script_check.h"
#include "tools/vlpack/setup_view.h"
#include "tools/vlpack/stored_names.h"
#include "tools/vlpack/text_format.h"

int CheckSetup(const fs::path& setup, std::ostream& out, Diagnostics* problems) {
  SetupView view;
  if (!OpenSetup(setup, &view, problems)) return kExitProblem;
  const std::vector<ArchiveEntry>& entries = view.scan.entries;

  // The script was decoded on opening; the rest are decoded here.
  std::vector<uint8_t> data;
  if (!entries.empty() && view.reader.StreamEndsEarly(entries[0])) {
    problems->Error(view.label, EntryLabel(0, entries[0]) +
                                    ": its stream ends before the entry does; the entry is damaged");
  }
  for (size_t i = 1; i < entries.size(); ++i) {
    std::string error;
    uint32_t flags = 0;
    if (!view.reader.Decode(entries[i], &data, &flags, &error)) {
      problems->Error(view.label, error);
      return kExitProblem;
    }
    // A decode that succeeds can still raise damage flags. The early end is asked about only
    // without them, so an entry gets one message and the loop goes on.
    if (flags) {
      problems->Error(view.label, EntryLabel(i, entries[i]) + ": " + DecodeFlagsText(flags));
    } else if (view.reader.StreamEndsEarly(entries[i])) {
      problems->Error(view.label, EntryLabel(i, entries[i]) +
                                      ": its stream ends before the entry does; the entry is damaged");
    }
  }

  const bool whole = !view.scan.problems.HasErrors();
  if (whole && entries.size() < 2) {
    problems->Error(view.label, "holds " + std::to_string(entries.size()) +
                                    " entries; a setup starts with the script and the licence");
  }
  // The first two entries are the script and the licence, so 5 entries mean 3 payload files. With
  // FileNum 4 setup would fail after the third; with 2 it would leave one unread.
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
  }
  if (problems->HasErrors()) return kExitProblem;
  out << view.label << ": ok: " << payload << " payload files, " << Thousands(view.scan.fileSize)
      << " bytes\n";
  return kExitOk;
}
