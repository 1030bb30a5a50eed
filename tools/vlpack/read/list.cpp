#include <algorithm>
#include <cstdio>

#include "tools/vlpack/commands.h"
#include "tools/vlpack/read/setup_view.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/script/unicode_text.h"
#include "tools/vlpack/text_format.h"

namespace {

std::string Pad(const std::string& text, size_t width, bool right) {
  // By the columns the characters take, not their bytes.
  const size_t shown = DisplayWidth(text);
  if (shown >= width) return text;
  std::string fill(width - shown, ' ');
  return right ? fill + text : text + fill;
}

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
  const size_t payload = entries.size() > 2 ? entries.size() - 2 : 0;
  const std::vector<uint64_t> logKeys = PayloadLogKeys(view.script, payload);
  const CopyModes copyModes(view.script);

  size_t nameWidth = 4;
  for (const ArchiveEntry& entry : entries) nameWidth = std::max(nameWidth, DisplayWidth(entry.name));
  const size_t indexWidth = std::max<size_t>(3, std::to_string(entries.size()).size());
  uint64_t unpacked = 0, packed = 0;
  for (const ArchiveEntry& entry : entries) {
    unpacked += entry.unpackedSize;
    packed += entry.streamSize;
  }
  const size_t sizeWidth = std::max<size_t>(10, std::to_string(unpacked).size());
  size_t methodWidth = 6;
  for (const ArchiveEntry& entry : entries) {
    methodWidth = std::max(methodWidth, std::string(MethodName(entry.blockMethod ? entry.blockMethod : entry.method)).size());
  }

  out << Pad("#", indexWidth, true) << "  " << Pad("Name", nameWidth, false) << "  "
      << Pad("Size", sizeWidth, true) << "  " << Pad("Packed", sizeWidth, true) << "  "
      << Pad("Ratio", 6, true) << "  " << Pad("Method", methodWidth, false) << "  "
      << Pad("Block", 5, true) << "  "
      << Pad("Stored time", 19, false) << "  "
      << Pad("Attr", 4, false) << "  Copy mode\n";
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
      mode = CopyModeText(copyModes.Of(logKeys[i - 2]));
    }
    out << Pad(std::to_string(i + 1), indexWidth, true) << "  " << Pad(entry.name, nameWidth, false)
        << "  " << Pad(std::to_string(entry.unpackedSize), sizeWidth, true) << "  "
        << Pad(std::to_string(entry.streamSize), sizeWidth, true) << "  "
        << Pad(RatioOf(entries, i), 6, true) << "  "
        << Pad(MethodName(entry.blockMethod ? entry.blockMethod : entry.method), methodWidth, false) << "  "
        << Pad(entry.block ? std::to_string(entry.block) : "-", 5, true) << "  "
        << FormatStamp(entry.stamp) << "  "
        << Pad(AttributeLetters(entry.attributes), 4, false) << "  " << mode << "\n";
  }
  std::string total = std::to_string(entries.size()) + " entries, " + std::to_string(payload) +
                      " payload files";
  out << Pad("", indexWidth, true) << "  " << Pad(total, nameWidth, false) << "  "
      << Pad(std::to_string(unpacked), sizeWidth, true) << "  "
      << Pad(std::to_string(packed), sizeWidth, true) << "  " << Pad(Ratio(packed, unpacked), 6, true)
      << "  " << Thousands(view.scan.fileSize) << " bytes with the stub\n";
  if (view.scan.stubSignature.tailSize) {
    // The uninstaller is that signed image: worth a maker's look.
    out << Pad("", indexWidth, true) << "  the stub was signed before it was packed: the "
        << Thousands(view.scan.stubSignature.certSize) << "-byte signature after its "
        << Thousands(view.scan.imageLength) << "-byte image is the uninstaller's\n";
  }

  if (view.haveScript && view.fileNum != static_cast<long>(payload) && entries.size() >= 2) {
    problems->Warning(view.label, "[Install] FileNum is " + std::to_string(view.fileNum) +
                                      ", but the archive holds " + std::to_string(payload) +
                                      " payload files");
  }
  return problems->HasErrors() ? kExitProblem : kExitOk;
}
