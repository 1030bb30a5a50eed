/*
 * Prints a table of what a packed setup holds: a row per entry, then the totals and a warning when
 * the script's file count disagrees with the archive. ListSetup has OpenSetup fill a SetupView,
 * measures the columns over the whole entry list and only then writes, since the padding helpers
 * need the final widths. Entry 0 is shown as the script and entry 1 as the licence, so payload
 * file n (from 0) sits at entry n + 2 and finds its copy mode through element n of the log keys.
 */
#include <algorithm>
#include <cstdio>

#include "tools/vlpack/commands.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/read/setup_view.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/script/unicode_text.h"
#include "tools/vlpack/text_format.h"

namespace {

// Blanks that fill text out to width columns, by the columns its
// characters take, not their bytes.
std::string Fill(const std::string& text, size_t width) {
  // Text wider than the column gets no blanks and is not cut. The comparison guards the
  // subtraction: 4 columns less 6 shown would wrap in size_t and ask for a huge string.
  const size_t shown = DisplayWidth(text);
  return std::string(shown >= width ? 0 : width - shown, ' ');
}

// The text in a column of width: aligned left, or right (numbers).
std::string Left(const std::string& text, size_t width) { return text + Fill(text, width); }
std::string Right(const std::string& text, size_t width) { return Fill(text, width) + text; }

// As --method names them; a block's further files too.
const char* MethodName(int method) {
  switch (method) {
    case kMethodLzhuf: return "lzhuf";
    case kMethodZstd: return "zstd";
    case kMethodBlock:
    case kMethodInBlock: return "zstd-blocks";
    case kMethodLzmaBlock: return "lzma-blocks";
  }
  return "?";
}

// A block's first file shows the ratio of the whole block, its further
// files none: their bytes are in that one stream.
std::string RatioOf(const std::vector<ArchiveEntry>& entries, size_t i) {
  const ArchiveEntry& entry = entries[i];
  if (entry.method == kMethodInBlock) return "-";
  uint64_t unpacked = entry.unpackedSize;
  // The second condition stops at the end of the list, should the block count exceed the entries
  // left. A first file of 100 bytes with blockFiles 3 and followers of 200 and 300 sets 600
  // unpacked bytes against the one stream.
  for (size_t k = 1; k < entry.blockFiles && i + k < entries.size(); ++k) {
    unpacked += entries[i + k].unpackedSize;
  }
  return Ratio(entry.streamSize, unpacked);
}

}  // namespace

int ListSetup(const fs::path& setup, std::ostream& out, Diagnostics* problems) {
  SetupView view;
  if (!OpenSetup(setup, &view, problems)) return kExitProblem;
  const std::vector<ArchiveEntry>& entries = view.scan.entries;
  // The script and the licence are not payload. The test keeps the unsigned difference from
  // wrapping when there are fewer than two entries.
  const size_t payload = entries.size() > 2 ? entries.size() - 2 : 0;
  const std::vector<uint64_t> logKeys = PayloadLogKeys(view.script, payload);
  const CopyModes copyModes(view.script);

  std::vector<std::string> names;
  size_t nameWidth = 4;
  for (const ArchiveEntry& entry : entries) {
    names.push_back(ShownName(entry.name));
    nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
  }
  const size_t indexWidth = std::max<size_t>(3, std::to_string(entries.size()).size());
  uint64_t unpacked = 0, packed = 0;
  for (const ArchiveEntry& entry : entries) {
    unpacked += entry.unpackedSize;
    packed += entry.streamSize;
  }
  // The sum has at least as many digits as each size in it, so one width serves the rows and the
  // total line.
  const size_t sizeWidth = std::max<size_t>(10, std::to_string(unpacked).size());
  size_t methodWidth = 6;
  for (const ArchiveEntry& entry : entries) {
    methodWidth = std::max(methodWidth, std::string(MethodName(entry.blockMethod ? entry.blockMethod : entry.method)).size());
  }

  out << Right("#", indexWidth) << "  " << Left("Name", nameWidth) << "  "
      << Right("Size", sizeWidth) << "  " << Right("Packed", sizeWidth) << "  "
      << Right("Ratio", 6) << "  " << Left("Method", methodWidth) << "  "
      << Right("Block", 5) << "  "
      << Left("Stored time", 19) << "  "
      << Left("Attr", 4) << "  Copy mode\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    std::string mode;
    if (i == 0) {
      mode = "script";
    } else if (i == 1) {
      mode = "licence";
    } else if (static_cast<long>(i - 2) >= view.fileNum) {
      mode = "not read (past FileNum)";
    } else {
      // The mode hangs on the key under which setup logs the file, not on the file's position, so
      // keys already taken in [Uninstall] shift it.
      mode = CopyModeText(copyModes.Of(logKeys[i - 2]));
    }
    out << Right(std::to_string(i + 1), indexWidth) << "  " << Left(names[i], nameWidth)
        << "  " << Right(std::to_string(entry.unpackedSize), sizeWidth) << "  "
        << Right(std::to_string(entry.streamSize), sizeWidth) << "  "
        << Right(RatioOf(entries, i), 6) << "  "
        << Left(MethodName(entry.blockMethod ? entry.blockMethod : entry.method), methodWidth) << "  "
        << Right(entry.block ? std::to_string(entry.block) : "-", 5) << "  "
        << FormatStamp(entry.stamp) << "  "
        << Left(AttributeLetters(entry.attributes), 4) << "  " << mode << "\n";
  }
  std::string total = std::to_string(entries.size()) + " entries, " + std::to_string(payload) +
                      " payload files";
  out << Right("", indexWidth) << "  " << Left(total, nameWidth) << "  "
      << Right(std::to_string(unpacked), sizeWidth) << "  "
      << Right(std::to_string(packed), sizeWidth) << "  " << Right(Ratio(packed, unpacked), 6)
      << "  " << Thousands(view.scan.fileSize) << " bytes with the stub\n";
  if (view.scan.stubSignature.tailSize) {
    // The uninstaller is that signed image: worth a maker's look.
    out << Right("", indexWidth) << "  the stub was signed before it was packed: the "
        << Thousands(view.scan.stubSignature.certSize) << "-byte signature after its "
        << Thousands(view.scan.imageLength) << "-byte image is the uninstaller's\n";
  }

  // Without a decoded script fileNum is just its initial 0, and comparing that would add a
  // misleading warning to the error already reported.
  if (view.haveScript && view.fileNum != static_cast<long>(payload) && entries.size() >= 2) {
    problems->Warning(view.label, "[Install] FileNum is " + std::to_string(view.fileNum) +
                                      ", but the archive holds " + std::to_string(payload) +
                                      " payload files");
  }
  // Errors that OpenSetup took over from the scan count here too, so a full table may be printed
  // and the result still be kExitProblem. Warnings alone leave kExitOk.
  return problems->HasErrors() ? kExitProblem : kExitOk;
}
