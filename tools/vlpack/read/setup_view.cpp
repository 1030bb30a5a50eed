/*
 * Opens a packed setup for inspection and checks its stub and archive for damage. OpenSetup must
 * run first: it fills the view with the scan result and, where the first entry decodes without
 * damage, the script and its FileNum. VerifyStubAndSeal then works on that scan, comparing CRCs
 * where the seal is filled and otherwise the stub image with the shipped stubs. Both report
 * through Diagnostics, so a true result from OpenSetup does not mean that no problem was found.
 */
#include "tools/vlpack/read/setup_view.h"

#include <algorithm>
#include <cstdio>

#include "src/format/entry.h"
#include "src/format/seal.h"
#include "tools/vlpack/pack/build.h"
#include "tools/vlpack/script/unicode_text.h"

namespace {

// The stub image with the fields a code signature changes (the header's
// CheckSum and certificate-table entry) taken as zero.
std::vector<uint8_t> Unsigned(std::vector<uint8_t> image, const PeFacts& pe) {
  // An offset of 0 means the image has no such field, and a field reaching past the end of the
  // image is left alone.
  auto clear = [&](uint32_t at, uint32_t size) {
    if (at && at + size <= image.size()) std::fill(image.begin() + at, image.begin() + at + size, 0);
  };
  clear(pe.checkSumAt, 4);
  clear(pe.certEntryAt, 8);
  return image;
}

// One equal stub ends the search without a message. Places that hold no file, an unreadable one or
// no proper stub image are passed over and not listed, so an empty list means nothing could be
// compared, which is a warning and not an error.
void CheckStubAgainstShipped(const SetupView& view, Diagnostics* problems) {
  const std::vector<uint8_t> mine = Unsigned(view.scan.stub, view.scan.pe);
  std::string compared;
  for (const fs::path& place : ShippedStubPlaces()) {
    std::vector<uint8_t> shipped;
    std::string error;
    std::error_code ec;
    if (!fs::is_regular_file(place, ec) || !ReadWholeFile(place, &shipped, &error) ||
        !StubImageProblem(shipped.data(), shipped.size(), shipped.size()).empty()) {
      continue;
    }
    PeFacts pe;
    ReadPeFacts(shipped.data(), shipped.size(), &pe);
    // Both sides go through Unsigned, so a stub that differs from the shipped one in just those
    // two header fields still matches.
    if (Unsigned(shipped, pe) == mine) return;
    compared += (compared.empty() ? "" : ", ") + Display(place);
  }
  if (compared.empty()) {
    problems->Warning(view.label, "the stub image is not verified: no stub shipped with vlpack "
                                  "found to compare it with");
  } else {
    problems->Error(view.label, "the stub image is none of the stubs vlpack ships (" + compared +
                                    "); it is damaged or foreign");
  }
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

void VerifyStubAndSeal(SetupView* view, Diagnostics* problems, StubCheck stubCheck) {
  const ArchiveScan& scan = view->scan;
  if (!scan.stubOk) return;
  // A length of 0 marks a seal that was not filled in, so there are no CRCs to compare with.
  if (scan.seal.archiveLength == 0) {
    if (stubCheck == StubCheck::kAgainstShipped) CheckStubAgainstShipped(*view, problems);
    return;
  }
  const uint32_t image = SealImageCrc(scan.stub.data(), scan.imageLength, uint32_t(scan.sealAt));
  if (image != scan.seal.imageCrc) {
    problems->Error(view->label, "the stub image does not match its seal (CRC-32 " + Hex(image) +
                                     ", sealed " + Hex(scan.seal.imageCrc) + "); it is damaged");
  }
  // The CRC is taken over the whole archive, so it says nothing when the length already disagrees.
  // The cast makes the sum 64-bit, where a 32-bit one could wrap.
  if (scan.archiveEnd != uint64_t(scan.archiveStart) + scan.seal.archiveLength) return;  // reported
  uint32_t crc = 0;
  // The archive arrives in pieces, and crc carries the running value from one piece to the next,
  // so it need not be held in memory whole.
  const bool read = view->reader.ReadRange(scan.archiveStart, scan.archiveEnd,
      [&crc](const uint8_t* data, size_t size) { crc = Crc32(crc, data, size); });
  if (!read) {
    problems->Error(view->label, "cannot read: " + LastErrorText());
  } else if (SealedArchiveCrc(crc, scan.seal.methods) != scan.seal.archiveCrc) {
    // An archive of other methods seals its CRC inverted: shown as taken.
    problems->Error(view->label, "the archive does not match its seal (CRC-32 " + Hex(crc) +
                                     ", sealed " +
                                     Hex(SealedArchiveCrc(scan.seal.archiveCrc, scan.seal.methods)) +
                                     "); it is damaged");
  }
}

bool OpenSetup(const fs::path& path, SetupView* view, Diagnostics* problems) {
  view->label = Display(path);
  std::string error;
  if (!view->reader.Open(path, &error)) {
    problems->Error(view->label, error);
    return false;
  }
  view->scan = view->reader.Scan(view->label);
  problems->Append(view->scan.problems);
  // No entries means no script to decode. The view stays usable with haveScript false, and the
  // scan's problems say why.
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
  std::string bytes(text.begin(), text.end()), utf8;
  // A setup that carries Unicode holds its script as UTF-16; read here as
  // the maker wrote it, in UTF-8.
  if ((view->scan.seal.methods & kSealUnicode) && Utf8OfUtf16Le(bytes, &utf8)) bytes = utf8;
  // haveScript and fileNum are set only past the damage check above, so a reader of the view can
  // tell a FileNum of 0 from a script that was not read.
  view->script = IniText(std::move(bytes));
  view->haveScript = true;
  view->fileNum = view->script.GetInt("Install", "FileNum", 0);
  return true;
}

std::string AttributeLetters(uint8_t attributes) {
  static const struct {
    uint8_t bit;
    char letter;
  } bits[] = {{0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x08, 'V'}, {0x10, 'D'}, {0x20, 'A'},
                {kDosUtf8Name, 'U'}};
  std::string letters;
  // The letters come out in table order, whatever the bits: 0x21 gives RA.
  for (const auto& b : bits) {
    if (attributes & b.bit) letters += b.letter;
  }
  return letters.empty() ? "-" : letters;
}
