/*
 * Reads a packed setup back: it finds where the stub image ends, checks what surrounds the
 * archive, lists the entries and decodes their streams. Open comes first, as it fixes the file
 * size that later reads are checked against. Scan measures the stub by its PE headers, narrows the
 * archive's end by certificate table and seal, then walks the entries, collecting problems in the
 * ArchiveScan it returns. Decode and DecodeBlock take entries from that scan and hand the bytes to
 * the caller's sink through callbacks. They share the decoder and buffers kept in the reader, so
 * decode one thing at a time with it.
 */
#include "tools/vlpack/read/archive_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "src/format/archive_walk.h"
#include "src/format/entry.h"
#include "src/format/image.h"
#include "src/format/lzhuf.h"
#include "src/format/zstd_block.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/pack/archive_writer.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/text_format.h"

namespace {

// Where the archive would begin if the stub were the wrong size: the first
// offset after the headers that holds the magic and an entry size that fits.
uint64_t FindArchiveStart(const std::vector<uint8_t>& head, uint64_t fileSize) {
  // The search begins at 64, past the MZ header, so a return value of 0 can only mean that nothing
  // was found.
  for (size_t at = 64; at + 8 <= head.size(); ++at) {
    if (!IsEntryMagic(head.data() + at)) continue;
    uint32_t size = ReadLe32(head.data() + at + kEntrySizeOffset);
    if (size >= kEntryFixedSize && at + uint64_t(size) <= fileSize) return at;
  }
  return 0;
}

// Setups packed before the stub was linked at its natural size carry it
// padded with zeros to this length, which their seal's image CRC covers.
// Their headers end the image before it: by the room then left free, or
// by the last section's raw size, which the linker did not round up.
const uint32_t kPaddedImageSize = 39936;

// The stub image's length in head, the file's first bytes, whose headers
// end the image at headerLength: that, or the padded length where only
// zeros lie between the two and an entry starts after them.
uint32_t PaddedImageLength(const std::vector<uint8_t>& head, uint32_t headerLength) {
  // The two size tests must come first: they keep both magic tests inside head. An entry right at
  // headerLength means the image has no padding, so the headers' length stands.
  if (headerLength >= kPaddedImageSize || head.size() < kPaddedImageSize + sizeof kEntryMagic ||
      IsEntryMagic(head.data() + headerLength) ||
      std::memcmp(head.data() + kPaddedImageSize, kEntryMagic, sizeof kEntryMagic) != 0) {
    return headerLength;
  }
  // With headers that end at 39,424, the 512 bytes up to 39,936 must all be zero; a single other
  // byte leaves the length at 39,424.
  const bool zeros = std::all_of(head.begin() + headerLength, head.begin() + kPaddedImageSize,
                                 [](uint8_t b) { return b == 0; });
  return zeros ? kPaddedImageSize : headerLength;
}

}  // namespace

// Read callback of the archive walk. A request that crosses the file's end is shortened: in a file
// of 1,000 bytes, 64 bytes at offset 990 give 10. A failed read returns 0 just as an offset past
// the end does, so the walk itself cannot tell the two apart.
uint32_t SetupReader::ReadForWalk(void* reader, uint64_t offset, uint8_t* buffer, uint32_t size) {
  SetupReader* self = static_cast<SetupReader*>(reader);
  if (offset >= self->size_) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, self->size_ - offset));
  return self->ReadAt(offset, buffer, n) ? n : 0;
}

// Resets *facts, then fills it as the checks pass, so after a non-empty return only part of it may
// be set. The checks go from the outside in: MZ, PE signature, machine, header size, magic.
std::string ReadPeFacts(const uint8_t* data, size_t size, PeFacts* facts) {
  *facts = PeFacts();
  PeHeaders pe;
  const uint32_t damage =
      ReadPeHeaders(data, static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu)), &pe);
  if (damage == kPeNoMz) return "it does not start with MZ";
  if (damage == kPeNoSignature) return "no PE header where its MZ header points";
  facts->machine = pe.machine;
  if (facts->machine != 0x14C && facts->machine != 0x8664) {
    return "its PE header is for neither x86 nor x64 (machine " + std::to_string(facts->machine) + ")";
  }
  if (pe.optionalSize < 96 || damage == kPeTableOutside) return "its PE headers run past the stub image";
  if (pe.optionalMagic != 0x10B && pe.optionalMagic != 0x20B) {
    return "its PE optional header has an unknown magic";
  }
  facts->checkSumAt = pe.checkSumAt;
  facts->certEntryAt = pe.certEntryAt;
  // Zero means that the headers have no certificate entry. certOffset and certSize then stay as
  // the reset above left them, and Scan takes a file with both at zero for unsigned. The entry is
  // the table's file offset followed by its size, four bytes each.
  if (pe.certEntryAt) {
    facts->certOffset = ReadLe32(data + pe.certEntryAt);
    facts->certSize = ReadLe32(data + pe.certEntryAt + 4);
  }
  // The larger of the two ends counts: a section table that ends at 1,024 and raw data that ends
  // at 39,424 give 39,424.
  facts->imageEnd = std::max<uint64_t>(pe.tableEnd, pe.rawEnd);
  return std::string();
}

// Accepts a stub only when the image its headers describe is exactly the whole file. A longer
// image means a file cut short; a shorter one means that something follows the image, as the
// archive does in a packed setup.
std::string StubImageProblem(const uint8_t* head, size_t headSize, uint64_t fileSize) {
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(headSize, kImageHeadSize));
  PeFacts pe;
  std::string problem = ReadPeFacts(head, size, &pe);
  if (!problem.empty()) return problem;
  const uint32_t length = StubImageLength(head, size, fileSize);
  if (length == 0 && pe.imageEnd > fileSize) {
    return "its PE headers end the image at " + Thousands(pe.imageEnd) + ", past the file's end";
  }
  if (length == 0) return "its PE headers give no image length";
  if (length != fileSize) {
    return "its PE headers end the image at " + Thousands(length) + " (is it a packed setup?)";
  }
  return std::string();
}

// Returns 0 for headers that ReadPeFacts refuses, so callers must take 0 as unknown and not as a
// length.
uint64_t PeImageEnd(const uint8_t* data, size_t size) {
  PeFacts facts;
  return ReadPeFacts(data, size, &facts).empty() ? facts.imageEnd : 0;
}

// Only the first 4,096 bytes are judged. Bytes from 128 up count as text, so UTF-8 passes, while
// one control character other than tab or a line break rules text out. Empty input is not text and
// gives an empty string.
std::string ForeignKind(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "\x7F" "ELF", 4) == 0) return "an ELF program";
  size_t n = std::min<size_t>(size, 4096);
  bool text = n > 0;
  for (size_t i = 0; i < n && text; ++i) {
    text = data[i] >= 32 || data[i] == '\n' || data[i] == '\r' || data[i] == '\t';
  }
  return text ? "text" : std::string();
}

// Indexes count from 0 and labels from 1, so index 0 reads "entry 1", as in the messages of Scan.
std::string EntryLabel(size_t index, const ArchiveEntry& entry) {
  std::string label = "entry " + std::to_string(index + 1);
  // A name in the code page's bytes (an earlier setup's) shown as its characters.
  if (!entry.name.empty()) label += " (" + ShownName(entry.name) + ")";
  return label;
}

bool IsEntryMagic(const uint8_t* p) {
  return std::memcmp(p, kEntryMagic, sizeof kEntryMagic) == 0 ||
         std::memcmp(p, kEntryMagicZstd, sizeof kEntryMagicZstd) == 0 ||
         std::memcmp(p, kEntryMagicBlock, sizeof kEntryMagicBlock) == 0 ||
         std::memcmp(p, kEntryMagicInBlock, sizeof kEntryMagicInBlock) == 0;
}

// The flags come in two forms. A value in the bits from kZstdFlagShift up is one zstd damage code
// and is told alone; otherwise the low bits are separate LZHUF flags, and those that are set are
// joined with ", and ". Zero gives an empty text, meaning sound.
std::string DecodeFlagsText(uint32_t flags, const char* container) {
  std::string text;
  if (flags >> kZstdFlagShift) {
    const uint32_t damage = flags >> kZstdFlagShift;
    // This code means that no decoder was run, so its text goes out without the words about a
    // damaged stream or block.
    if (damage == kZstdNoMethod) return ZstdDamageText(damage);
    return (damage > kZstdBlockDamageBase ? "its zstd block is damaged: "
                                          : "its zstd stream is damaged: ") +
           ZstdDamageText(damage);
  }
  if (flags & kLzhufReadPastEnd) text = std::string("its stream needs bytes past the end of the ") + container;
  if (flags & kLzhufOverrun) {
    if (!text.empty()) text += ", and ";
    text += "its stream produces more bytes than its unpacked size";
  }
  if (flags & kLzhufSpareBytes) {
    if (!text.empty()) text += ", and ";
    text += std::string("its stream ends before the ") + container + " does; the " + container +
            " is damaged";
  }
  return text;
}

// The size is taken once, here, and ReadAt checks its ranges against it. If it cannot be read,
// fs::file_size yields the largest integer, so nothing may be read through the object after a
// false return.
bool SetupReader::Open(const fs::path& path, std::string* error) {
  file_ = OpenFile(path, "rb");
  if (!file_) {
    *error = "cannot open: " + LastErrorText();
    return false;
  }
  std::error_code ec;
  size_ = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read its size: " + ec.message();
    return false;
  }
  return true;
}

// A range that passes the file's end is refused whole, not shortened. Each call seeks for itself,
// so the reads of the walk, the decoders and the checks need no common order.
bool SetupReader::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset + size > size_) return false;
#ifdef _WIN32
  if (_fseeki64(file_.get(), static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
#else
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
  return std::fread(buffer, 1, size, file_.get()) == size;
}

// Visits the half-open range from..to in pieces of at most 256 KiB: 600,000 bytes arrive as
// 262,144, 262,144 and 75,712. The pieces share one buffer, so visit must copy what it wants to
// keep. On false, visit may already have seen the earlier pieces.
bool SetupReader::ReadRange(uint64_t from, uint64_t to, const Sink& visit) {
  std::vector<uint8_t> buffer(1 << 18);
  for (uint64_t at = from; at < to;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
    if (!ReadAt(at, buffer.data(), n)) return false;
    visit(buffer.data(), n);
    at += n;
  }
  return true;
}

// Damage that leaves the layout unknown ends the scan at once, with what was found so far; lesser
// problems are noted and the scan goes on. Callers must therefore look at problems, and at stubOk
// before they use the stub.
ArchiveScan SetupReader::Scan(const std::string& label) {
  ArchiveScan scan;
  scan.fileSize = size_;
  Diagnostics& problems = scan.problems;

  // Not a setup at all: say so rather than call it damaged.
  uint8_t start[4096];
  const size_t startSize = static_cast<size_t>(std::min<uint64_t>(size_, sizeof start));
  if (!ReadAt(0, start, startSize)) {
    problems.Error(label, "cannot read: " + LastErrorText());
    return scan;
  }
  if (startSize < 2 || start[0] != 'M' || start[1] != 'Z') {
    std::string kind = ForeignKind(start, startSize);
    problems.Error(label, "not a setup program: " +
                              (kind.empty() ? std::string("it does not start like a Windows program")
                                            : "it is " + kind + ", not a Windows program"));
    return scan;
  }
  // The stub: its own PE headers say where its image ends, and the first
  // entry must start right there.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size_, 4u << 20)));
  if (!ReadAt(0, head.data(), head.size())) {
    problems.Error(label, "cannot read: " + LastErrorText());
    return scan;
  }
  // head holds up to 4 MiB because the padding test, the stub copy and the search for a misplaced
  // archive work on it; the PE headers are looked for only in its first kImageHeadSize bytes.
  const uint32_t headSize = static_cast<uint32_t>(std::min<size_t>(head.size(), kImageHeadSize));
  std::string peProblem = ReadPeFacts(head.data(), headSize, &scan.pe);
  if (!peProblem.empty()) {
    problems.Error(label, "the stub image is damaged: " + peProblem);
    return scan;
  }
  scan.imageLength = StubImageLength(head.data(), headSize, size_);
  if (scan.imageLength == 0) {
    if (scan.pe.imageEnd > size_) {
      problems.Error(label, "is " + Thousands(size_) + " bytes, shorter than the " +
                                Thousands(scan.pe.imageEnd) + "-byte stub image its PE headers "
                                "describe: not a setup program, or one cut short");
    } else {
      problems.Error(label, "not a setup program: its PE headers give no image length");
    }
    return scan;
  }
  // The headers may give a length that fits the file but not head. The copy of the stub below
  // would then run past the vector, so such an image is refused here.
  if (scan.imageLength > head.size()) {
    problems.Error(label, "not a setup program: its PE headers give an image of " +
                              Thousands(scan.imageLength) + " bytes, far larger than a stub");
    return scan;
  }
  // Done before the seal is looked for, because the length chosen here also sets where the archive
  // or the stub's signature record is expected.
  scan.imageLength = PaddedImageLength(head, scan.imageLength);
  scan.stubOk = true;
  const uint32_t image = scan.imageLength;
  scan.stub.assign(head.begin(), head.begin() + image);

  // A code signature's certificate table follows the archive, aligned to
  // 8 bytes with zeros; the archive ends where it begins, or where the
  // seal says when the build filled it.
  uint64_t limit = size_;
  // One non-zero field is enough, so a half-filled entry is checked too: offset 5,000 with size 0
  // in a file of 9,000 bytes ends at 5,000 and is reported.
  const bool signedFile = scan.pe.certSize != 0 || scan.pe.certOffset != 0;
  if (signedFile) {
    // Added in 64 bits, so two large 32-bit fields cannot wrap round to a sum that equals the file
    // size.
    const uint64_t certEnd = uint64_t(scan.pe.certOffset) + scan.pe.certSize;
    if (scan.pe.certOffset < image || certEnd != size_) {
      problems.Error(label, "its certificate table (offset " + Thousands(scan.pe.certOffset) + ", " +
                                Thousands(scan.pe.certSize) + " bytes) does not end the file; "
                                "the signature or the file is damaged");
      return scan;
    }
    limit = scan.pe.certOffset;
  }
  scan.sealAt = FindSeal(scan.stub.data(), image);
  if (scan.sealAt >= 0) ReadSeal(scan.stub.data(), image, &scan.seal);
  // An unknown layout bit ends the scan, because the layout decides what lies between the stub
  // image and the archive; the offsets worked out below could not be relied on.
  if (scan.seal.layout & ~kSealKnownLayout) {
    char bits[16];
    std::snprintf(bits, sizeof bits, "%08X", scan.seal.layout);
    problems.Error(label, std::string("its seal names a layout this vlpack does not know "
                                      "(layout field ") + bits + "): a later vlpack made it");
    return scan;
  }
  // The archive starts after the stub's own signature, where it has one.
  if (!ReadStubSignatureAt(label, limit, &scan)) return scan;
  const uint32_t first = scan.archiveStart;  // the first entry's offset
  if (scan.seal.archiveLength != 0) {
    const uint64_t sealed = uint64_t(first) + scan.seal.archiveLength;
    if (sealed > limit) {
      problems.Error(label, "its seal says the archive is " + Thousands(scan.seal.archiveLength) +
                                " bytes, but " + Thousands(limit - first) +
                                " follow the stub image; the file is truncated or damaged");
      return scan;
    }
    // Before a certificate table up to 7 alignment bytes are normal: an archive that ends at
    // 100,003 and a table at 100,008 leave 5. Without a signature a single byte is reported. The
    // scan goes on either way, since the seal has said where the archive ends.
    if (limit - sealed >= (signedFile ? 8 : 1)) {
      problems.Error(label, Thousands(limit - sealed) + " bytes after the archive its seal "
                                "describes (offset " + Thousands(sealed) + "); remove them");
    }
    limit = sealed;
  }
  scan.archiveEnd = limit;
  // Unlike an unknown layout, this does not end the scan: the entries can still be walked and
  // listed, and those whose method is not recognised are reported one by one.
  if (!SealMethodsKnown(scan.seal.methods)) {
    char bits[16];
    std::snprintf(bits, sizeof bits, "%08X", scan.seal.methods);
    problems.Error(label, std::string("its seal names compression methods this vlpack does not "
                                      "know (methods field ") + bits + "): a later vlpack made it");
  }

  const bool magicAtStart = limit >= image + 4 &&
                            IsEntryMagic(head.data() + image);
  // A stub that carries its signature is followed by the signature record, so a missing entry
  // magic proves nothing there. If the search finds no other start, the scan goes on and the walk
  // tells what is wrong at the expected place.
  if (!magicAtStart && limit > image && !(scan.seal.layout & kSealLayoutStubSigned)) {
    uint64_t found = FindArchiveStart(head, limit);
    if (found != 0 && found != image) {
      problems.Error(label, "the archive starts at offset " + Thousands(found) +
                                ", so the stub image is " + Thousands(found) + " bytes, not " +
                                Thousands(image) +
                                "; setup looks for its first entry at " + Thousands(image));
      return scan;
    }
  }
  if (limit == first) {
    problems.Error(label, "holds no archive: nothing follows the stub image");
    return scan;
  }

  // The walk, from the first entry to the archive's end; what it finds
  // gets this tool's wording here.
  ArchiveRead source{ReadForWalk, this, limit};
  ArchiveWalk walk;
  // source carries limit and not the file size, so an entry that reaches into the certificate
  // table counts as running past the end.
  StartWalk(&walk, &source, first, scan.seal.methods, 0xFFFFFFFFu);
  WalkedEntry step;
  std::vector<WalkedEntry> steps;
  while (WalkNext(&walk, &step)) {
    // entries and steps grow together, one of each per kept entry, so this index fits both;
    // TellBlocks depends on that.
    const size_t index = scan.entries.size();
    const uint64_t at = step.offset, left = limit - at;
    const std::string where = "entry " + std::to_string(index + 1) + " at offset " + Thousands(at);
    const EntryView& view = step.view;
    // The cases that return are those where the entry's extent makes no sense, so the place of the
    // next entry is unknown. Other damage falls out of the switch, and the entry is still listed,
    // with its problem.
    switch (step.damage) {
      case kEntryCut: {
        uint8_t tail[8] = {};
        ReadAt(at, tail, static_cast<size_t>(left));
        // Zeros count as alignment only in a signed file. With the last entry ending at 100,003
        // and the table at 100,008, the five zeros move archiveEnd back to 100,003 and nothing is
        // reported; in an unsigned file the same bytes are an error.
        if (signedFile && std::all_of(tail, tail + left, [](uint8_t b) { return b == 0; })) {
          scan.archiveEnd = at;  // the zeros that align the certificate table
          continue;
        }
        problems.Error(label, Thousands(left) + " bytes after the last entry (offset " +
                                  Thousands(at) + ") that are not an entry; remove them");
        return scan;
      }
      case kEntrySizeZero:
        problems.Error(label, where + ": entry size is 0; setup refuses it with \"File Error!\"");
        return scan;
      case kEntryPastEnd:
        problems.Error(label, where + ": runs past the end of the " +
                                  (signedFile ? "archive, into the signature's certificate table"
                                              : "file") +
                                  " (entry size " + Thousands(view.entrySize) + ", " +
                                  Thousands(left) + " bytes left); the file is truncated or damaged");
        return scan;
      case kEntryTooSmall:
        problems.Error(label, where + ": entry size " + Thousands(view.entrySize) +
                                  " is smaller than its fixed fields and name (" +
                                  Thousands(kEntryFixedSize + view.nameLength) + " bytes)");
        return scan;
    }
    ArchiveEntry entry;
    entry.offset = at;
    entry.entrySize = view.entrySize;
    entry.method = view.method;
    // When the seal names methods, any start the walk could match to a method is good. Without
    // them only the plain VL1 magic is, and another start brings just a warning below.
    entry.magicOk = scan.seal.methods ? entry.method != kMethodDamaged
                                      : std::memcmp(walk.head, kEntryMagic, sizeof kEntryMagic) == 0;
    entry.stamp.date = view.dosDate;
    entry.stamp.time = view.dosTime;
    entry.attributes = view.attributes;
    // Copied by its length, so a zero byte inside the name is kept and later name checks can see
    // it.
    entry.name.assign(reinterpret_cast<const char*>(view.name), view.nameLength);
    entry.unpackedSize = view.unpackedSize;
    entry.streamSize = view.streamSize;
    // An unpacked size its stream cannot hold is told when the entry is
    // decoded; a block's follower with a stream, with its block.
    if (step.damage == kEntryNameNotUtf8) {
      // Setup refuses the payload whole, before it writes a file.
      problems.Error(label, EntryLabel(index, entry) +
                                ": its name is flagged UTF-8 but is not UTF-8; the archive is "
                                "damaged");
    } else if (step.damage == kEntryNoMethod) {
      problems.Error(label, EntryLabel(index, entry) +
                                ": starts with neither VL1 nor VLZ (nor VLB, VLL, VLC) of a method its "
                                "seal names; the archive is damaged");
    } else if (!entry.magicOk) {
      problems.Warning(label, EntryLabel(index, entry) +
                                  ": does not start with the entry magic VL1; setup reads it "
                                  "anyway, but the archive may be damaged");
    }
    scan.entries.push_back(entry);
    steps.push_back(step);
  }
  // Reached only when the walk was not broken off. After an early return the listed entries have
  // had no block numbers assigned here.
  TellBlocks(label, steps, &scan);
  return scan;
}

// Sets archiveStart in every case: to the image's end at first, and past the record and tail once
// both have proved sound. With an image of 40,000 bytes and a tail of 1,500, the archive starts at
// 41,500 plus kStubSignatureSize. Returns false only after it has reported an error.
bool SetupReader::ReadStubSignatureAt(const std::string& label, uint64_t limit, ArchiveScan* scan) {
  const uint32_t image = scan->imageLength;
  scan->archiveStart = image;
  if (!(scan->seal.layout & kSealLayoutStubSigned)) return true;
  const std::string where = "its stub's signature record (offset " + Thousands(image) + ")";
  uint8_t record[kStubSignatureSize];
  StubSignature& signature = scan->stubSignature;
  if (limit < uint64_t(image) + sizeof record || !ReadAt(image, record, sizeof record)) {
    scan->problems.Error(label, where + " is cut off; the file is truncated or damaged");
    return false;
  }
  if (!ReadStubSignature(record, image, &signature)) {
    scan->problems.Error(label, where + " is damaged: it names no certificate table after the "
                                         "stub image; the setup is damaged");
    return false;
  }
  const uint64_t tailAt = uint64_t(image) + sizeof record;
  // A tail that ends exactly at limit passes here; Scan then finds that no archive follows and
  // says so.
  if (tailAt + signature.tailSize > limit) {
    scan->problems.Error(label, where + " says " + Thousands(signature.tailSize) +
                                    " bytes of the signed stub follow it, past the archive's "
                                    "end; the file is truncated or damaged");
    return false;
  }
  // The sum starts with the record's head and runs on over the tail, so one CRC covers both. The
  // order is part of the result: the tail first would give another value.
  uint32_t crc = StubSignatureHeadCrc(record);
  if (!ReadRange(tailAt, tailAt + signature.tailSize,
                 [&crc](const uint8_t* data, size_t size) { crc = Crc32(crc, data, size); })) {
    scan->problems.Error(label, "cannot read: " + LastErrorText());
    return false;
  }
  if (crc != signature.crc) {
    scan->problems.Error(label, where + " or the stub's signature after it is damaged (CRC-32 "
                                        "does not match); the setup is damaged");
    return false;
  }
  scan->archiveStart = uint32_t(tailAt + signature.tailSize);
  return true;
}

// Every block as the walk judged it, before a byte of any file is decoded:
// the damage of each block that is not sound, told at its first file, and
// each further file outside a sound block; the files of the sound ones get
// their block's number.
void SetupReader::TellBlocks(const std::string& label, const std::vector<WalkedEntry>& steps,
                             ArchiveScan* scan) {
  std::vector<ArchiveEntry>& entries = scan->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    ArchiveEntry& entry = entries[i];
    if (steps[i].blockDamage) {
      scan->problems.Error(label, EntryLabel(i, entry) + ": its zstd block is damaged: " +
                                      ZstdBlockDamageText(steps[i].blockDamage));
    }
    entry.block = steps[i].block;
    entry.blockFiles = steps[i].blockFiles;
    // The first file of a block has blockFiles set and gives the method; the others have 0 there
    // and copy it from the entry before. In a block at indexes 4 to 6, 5 takes it from 4 and 6
    // from 5, so the loop must run upwards, and a block's first file must come before its
    // followers.
    if (entry.block) entry.blockMethod = entry.blockFiles ? entry.method : entries[i - 1].blockMethod;
  }
}

namespace {

// Turns the decoder's sequential reads into ReadAt calls. The decoder sees a failed read only as 0
// bytes, so failed keeps the real cause for DecodeAt to check afterwards.
struct StreamSource {
  SetupReader* reader;
  uint64_t at;
  bool failed;
};

uint32_t ReadStream(void* context, uint8_t* buffer, uint32_t size) {
  StreamSource* source = static_cast<StreamSource*>(context);
  if (!source->reader->ReadAt(source->at, buffer, size)) {
    source->failed = true;
    return 0;
  }
  source->at += size;
  return size;
}

struct SinkContext {
  const SetupReader::Sink* sink;
  Progress* progress;
};

// The sink is not called for an empty piece, and progress may be null.
void ToSink(void* context, const uint8_t* data, uint32_t size) {
  SinkContext* target = static_cast<SinkContext*>(context);
  if (size) (*target->sink)(data, size);
  if (target->progress) target->progress->Add(size);
}

}  // namespace

// The return value and *flags answer different questions. False means that the file could not be
// read or the entry is of the wrong kind, with *error set; damaged data returns true with non-zero
// *flags. A caller must check both before it trusts the output, since the sink may have had bytes
// by then.
bool SetupReader::Decode(const ArchiveEntry& entry, const Sink& sink, uint32_t* flags,
                         std::string* error, Progress* progress) {
  if (entry.method == kMethodDamaged) {
    *flags = ZstdDamageFlags(kZstdNoMethod);
    return true;
  }
  if (StartsBlock(entry.method) || entry.method == kMethodInBlock) {
    *error = "a file of a zstd block is decoded with its block (DecodeBlock)";
    return false;
  }
  if (entry.method == kMethodZstd) {
    // Made at the first zstd entry and kept for later ones, single files and blocks alike.
    if (!zstd_) zstd_.reset(new ZstdDecoder);
    bool readFailed = false;
    const ZstdDecoder::ReadAt readAt = [&](uint64_t offset, uint8_t* buffer, size_t size) {
      readFailed = !ReadAt(offset, buffer, size);
      return !readFailed;
    };
    const ZstdDecoder::Sink counted = [&](const uint8_t* data, size_t size) {
      sink(data, size);
      if (progress) progress->Add(size);
    };
    uint32_t damage = 0;
    // The stream is the last part of its entry, so its offset is counted back from the entry's
    // end: offset 40,000, entry size 1,060 and stream size 1,000 give 40,060.
    zstd_->Decode(readAt, entry.offset + entry.entrySize - entry.streamSize, entry.streamSize,
                  entry.unpackedSize, counted, &damage);
    // Checked before damage is used: a read error can look like a broken stream to the decoder,
    // and must not be reported as a damaged archive.
    if (readFailed) {
      *error = "cannot read: " + LastErrorText();
      return false;
    }
    *flags = ZstdDamageFlags(damage);
    return true;
  }
  return DecodeAt(entry.offset + entry.entrySize - entry.streamSize, entry.streamSize,
                  entry.unpackedSize, sink, flags, error, progress);
}

namespace {

// A block's files as the decoder hands them out, passed on by entry index.
struct BlockContext {
  const std::vector<ArchiveEntry>* entries;
  size_t first;
  const SetupReader::FileSink* files;
  Progress* progress;
};

// Maps the decoder's index within the block to an entry: first 10 and index 2 give entry 12. The
// size returned comes from that entry's own header, and the caller's begin has run before any byte
// of the file is written.
uint32_t BeginBlockFile(void* context, uint32_t index) {
  BlockContext* block = static_cast<BlockContext*>(context);
  block->files->begin(block->first + index);
  return (*block->entries)[block->first + index].unpackedSize;
}

void WriteBlockFile(void* context, const uint8_t* data, uint32_t size) {
  BlockContext* block = static_cast<BlockContext*>(context);
  if (size) block->files->write(data, size);
  if (block->progress) block->progress->Add(size);
}

void EndBlockFile(void* context, uint32_t index, int sound) {
  BlockContext* block = static_cast<BlockContext*>(context);
  block->files->end(block->first + index, sound != 0);
}

}  // namespace

// first must be the index of the entry that starts the block, as its stream holds the data of the
// block's files. Results are told as in Decode, and each file's own soundness goes to files.end.
bool SetupReader::DecodeBlock(const std::vector<ArchiveEntry>& entries, size_t first,
                              const FileSink& files, uint32_t* flags, std::string* error,
                              Progress* progress) {
  const ArchiveEntry& entry = entries[first];
  if (!zstd_) zstd_.reset(new ZstdDecoder);
  bool readFailed = false;
  const ZstdDecoder::ReadAt readAt = [&](uint64_t offset, uint8_t* buffer, size_t size) {
    readFailed = !ReadAt(offset, buffer, size);
    return !readFailed;
  };
  BlockContext context{&entries, first, &files, progress};
  BlockFiles callbacks{BeginBlockFile, WriteBlockFile, EndBlockFile, &context};
  uint32_t damage = 0;
  // The count is of the entries after first, 9 for first 10 of 20. It tells the decoder how many
  // followers can exist, so that the callbacks' indexes stay within entries.
  zstd_->DecodeBlock(readAt, entry.offset + entry.entrySize - entry.streamSize, entry.streamSize,
                     entry.unpackedSize, uint32_t(std::min<size_t>(entries.size() - 1 - first, 0xFFFFFFFFu)),
                     &callbacks, &damage, uint32_t(entry.method));
  if (readFailed) {
    *error = "cannot read: " + LastErrorText();
    return false;
  }
  *flags = ZstdDamageFlags(damage);
  return true;
}

bool SetupReader::DecodeAt(uint64_t offset, uint32_t streamSize, uint32_t unpackedSize,
                           const Sink& sink, uint32_t* flags, std::string* error,
                           Progress* progress) {
  // Checked first, so that a damaged size field cannot run the decoder on
  // zero bits through gigabytes of output.
  if (!UnpackedSizeFits(unpackedSize, streamSize)) {
    *flags = kLzhufReadPastEnd;
    return true;
  }
  // Taken once for all entries: a setup of thousands of small files would
  // otherwise spend more on clearing buffers than on decoding.
  if (!decodeBuffer_) {
    decodeBuffer_.reset(new uint8_t[kDecodeBufferSize]);
    decodeWork_.reset(new uint8_t[kLzhufWorkSize]);
  }
  // The source starts at the stream's first byte and moves on with each read. It lives on the
  // stack, so it serves this one call only, while the two buffers stay for the next.
  StreamSource stream{this, offset, false};
  ByteSource source{ReadStream, &stream, decodeBuffer_.get(), kDecodeBufferSize};
  SinkContext context{&sink, progress};
  ByteSink out{ToSink, &context};
  *flags = LzhufDecodeFrom(&source, streamSize, unpackedSize,
                           reinterpret_cast<LzhufWork*>(decodeWork_.get()), &out);
  // A failed read reaches the decoder as missing input and may have set flags for damage, so the
  // read error takes precedence here.
  if (stream.failed) {
    *error = "cannot read: " + LastErrorText();
    return false;
  }
  return true;
}

// Collects the output in memory. The vector grows with the bytes really decoded and is not sized
// from unpackedSize, so a false size field reserves nothing up front. After damage it holds what
// came out before the decoder stopped.
bool SetupReader::Decode(const ArchiveEntry& entry, std::vector<uint8_t>* out, uint32_t* flags,
                         std::string* error, Progress* progress) {
  out->clear();
  return Decode(entry, [out](const uint8_t* data, size_t size) {
    out->insert(out->end(), data, data + size);
  }, flags, error, progress);
}
