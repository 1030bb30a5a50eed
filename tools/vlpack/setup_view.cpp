#include "tools/vlpack/setup_view.h"

// True does not promise a script: with no entries, or a script decoded with damage flags,
// haveScript keeps its initial false. Test it before using script or fileNum.
bool OpenSetup(const fs::path& path, SetupView* view, Diagnostics* problems) {
  view->label = Display(path);
  std::string error;
  if (!view->reader.Open(path, &error)) {
    problems->Error(view->label, error);
    return false;
  }
  view->scan = view->reader.Scan(view->label);
  problems->Append(view->scan.problems);
  if (view->scan.entries.empty()) return true;

  std::vector<uint8_t> text;
  uint32_t flags = 0;
  if (!view->reader.Decode(view->scan.entries[0], &text, &flags, &error)) {
    problems->Error(view->label, error);
    return false;
  }
  if (flags) {
    // A damaged script is not checked further: its problems would only
    // repeat this one.
    problems->Error(view->label, EntryLabel(0, view->scan.entries[0]) + " (the setup script): " +
                                     DecodeFlagsText(flags));
    return true;
  }
  view->script = IniText(std::string(text.begin(), text.end()));
  view->haveScript = true;
  view->fileNum = view->script.GetInt("Install", "FileNum", 0);
  return true;
}

// Letters follow the table's order, so 0x21 gives "RA"; bits outside the table are ignored, and
// 0x40 alone gives "-".
std::string AttributeLetters(uint8_t attributes) {
  static const struct {
    uint8_t bit;
    char letter;
  } bits[] = {{0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x08, 'V'}, {0x10, 'D'}, {0x20, 'A'}};
  std::string letters;
  for (const auto& b : bits) {
    if (attributes & b.bit) letters += b.letter;
  }
  return letters.empty() ? "-" : letters;
}
