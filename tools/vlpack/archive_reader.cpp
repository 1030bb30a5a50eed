/*
 * Checks the layout of a setup program, a PE stub of fixed size followed by entries back to back,
 * and unpacks its entries. Open comes first and records the file size; Scan then walks the entries
 * and returns them with the problems found, and Decode and StreamEndsEarly take entries from that
 * list, relying on the size checks made there. All reading after Open goes through ReadAt, which
 * moves one shared file position, so a reader must not serve two threads at once. Damage inside a
 * stream is reported by Decode as flags, while its false result means the file could not be read.
 */
#include "tools/vlpack/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"
#include "tools/vlpack/archive_writer.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/text_format.h"

namespace {

// Where the archive would begin if the stub were the wrong size: the first
// offset after the headers that holds the magic and an entry size that fits.
uint64_t FindArchiveStart(const std::vector<uint8_t>& head, uint64_t fileSize) {
  // The search begins after the 64 bytes of a DOS header and covers only the part of the file held
  // in head.
  for (size_t at = 64; at + 8 <= head.size(); ++at) {
    if (std::memcmp(head.data() + at, kEntryMagic, sizeof kEntryMagic) != 0) continue;
    uint32_t size = ReadLe32(head.data() + at + kEntrySizeOffset);
    // The magic's bytes may also occur by chance inside the stub, so the size behind them has to
    // make sense too. The sum is taken in 64 bits and cannot wrap.
    if (size >= kEntryFixedSize && at + uint64_t(size) <= fileSize) return at;
  }
  // Zero means nothing was found; it cannot be a real position, as the search starts at 64.
  return 0;
}

}  // namespace

uint64_t PeImageEnd(const uint8_t* data, size_t size) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return 0;
  uint32_t pe = ReadLe32(data + 0x3C);
  // The 24 bytes are the 4-byte signature and the 20-byte file header. The sum is widened because
  // the header offset comes from the file and could wrap in 32 bits.
  if (uint64_t(pe) + 24 > size || std::memcmp(data + pe, "PE\0\0", 4) != 0) return 0;
  uint16_t sections = ReadLe16(data + pe + 6);
  uint16_t optionalSize = ReadLe16(data + pe + 20);
  // The section table follows the optional header. With the PE header at 128, an optional header
  // of 224 and 3 sections, the table starts at 376 and ends at 496.
  uint64_t table = uint64_t(pe) + 24 + optionalSize;
  uint64_t end = table + uint64_t(sections) * 40;
  for (uint16_t i = 0; i < sections && table + (i + 1) * 40ull <= size; ++i) {
    const uint8_t* section = data + table + i * 40ull;
    uint32_t rawSize = ReadLe32(section + 16);
    uint32_t rawPointer = ReadLe32(section + 20);
    // Sections need not lie in file order, so the furthest end counts. One without raw data takes
    // no room in the file, and its pointer is ignored.
    if (rawSize > 0) end = std::max<uint64_t>(end, uint64_t(rawPointer) + rawSize);
  }
  return end;
}

std::string EntryLabel(size_t index, const ArchiveEntry& entry) {
  // Indices count from 0 but labels from 1: index 0 reads as "entry 1 (License.txt)".
  std::string label = "entry " + std::to_string(index + 1);
  if (!entry.name.empty()) label += " (" + entry.name + ")";
  return label;
}

std::string DecodeFlagsText(uint32_t flags, const char* container) {
  std::string text;
  if (flags & kLzhufReadPastEnd) text = std::string("its stream needs bytes past the end of the ") + container;
  if (flags & kLzhufOverrun) {
    if (!text.empty()) text += ", and ";
    text += "its stream produces more bytes than its unpacked size";
  }
  return text;
}

bool PlausibleUnpackedSize(uint64_t unpackedSize, uint64_t streamSize) {
  // A stream of 10 bytes may claim up to 704. Callers test this before they reserve memory or
  // decode, so a damaged size field cannot ask for gigabytes on behalf of a tiny stream.
  return unpackedSize <= streamSize * 64 + 64;
}

bool SetupReader::Open(const fs::path& path, std::string* error) {
  file_ = OpenFile(path, "rb");
  if (!file_) {
    *error = "cannot open: " + LastErrorText();
    return false;
  }
  std::error_code ec;
  // The overload with an error code does not throw. Later bounds checks use this stored size, so
  // growth of the file after Open goes unseen.
  size_ = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read its size: " + ec.message();
    return false;
  }
  return true;
}

bool SetupReader::ReadAt(uint64_t offset, void* buffer, size_t size) {
  // A range that crosses the end is refused whole and leaves the buffer untouched.
  if (offset + size > size_) return false;
#ifdef _WIN32
  // Plain fseek takes a long, which has 32 bits on Windows, too few for files over 2 GiB.
  if (_fseeki64(file_.get(), static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
#else
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
  return std::fread(buffer, 1, size, file_.get()) == size;
}

ArchiveScan SetupReader::Scan(const std::string& label) {
  ArchiveScan scan;
  scan.fileSize = size_;
  Diagnostics& problems = scan.problems;

  if (size_ < kStubImageSize) {
    problems.Error(label, "is " + Thousands(size_) + " bytes, shorter than the " +
                              Thousands(kStubImageSize) + "-byte stub image: not a setup program");
    return scan;
  }
  // This error does not end the scan, so the entries of an oversized file are still listed.
  if (size_ > kMaxSetupSize) {
    problems.Error(label, "is " + Thousands(size_) +
                              " bytes; setup reads its own file with 32-bit signed offsets, so "
                              "it must stay below 2 GiB");
  }

  // The stub: a PE image must end within the stub image, and the first
  // entry must start right after it.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size_, 4u << 20)));
  // The buffer holds at most the first 4 MiB. The magic is compared at kStubImageSize within it,
  // so the stub and those 4 bytes must fit in that much.
  if (!ReadAt(0, head.data(), head.size())) {
    problems.Error(label, "cannot read: " + LastErrorText());
    return scan;
  }
  uint64_t imageEnd = PeImageEnd(head.data(), head.size());
  bool magicAtStart = size_ >= kStubImageSize + 4 &&
                      std::memcmp(head.data() + kStubImageSize, kEntryMagic, 4) == 0;
  if (imageEnd > kStubImageSize) {
    problems.Error(label, "the stub image is " + Thousands(imageEnd) + " bytes, not " +
                              Thousands(kStubImageSize) + "; pack with a stub built for this format");
    return scan;
  }
  // A missing magic may mean a stub of another size, so the real start is searched for to give a
  // clearer message. If none turns up, the walk goes on and the entry gets a warning.
  if (!magicAtStart && size_ > kStubImageSize) {
    uint64_t start = FindArchiveStart(head, size_);
    if (start != 0 && start != kStubImageSize) {
      problems.Error(label, "the archive starts at offset " + Thousands(start) +
                                ", so the stub image is " + Thousands(start) + " bytes, not " +
                                Thousands(kStubImageSize) +
                                "; setup looks for its first entry at " + Thousands(kStubImageSize));
      return scan;
    }
  }
  // Without this test the loop below would run no turn and report nothing.
  if (size_ == kStubImageSize) {
    problems.Error(label, "holds no archive: nothing follows the stub image");
    return scan;
  }

  // The next entry can be found only through the size of the current one, so a bad size ends the
  // walk. The entries read up to then are still returned.
  uint64_t at = kStubImageSize;
  while (at < size_) {
    const size_t index = scan.entries.size();
    const std::string where = "entry " + std::to_string(index + 1) + " at offset " + Thousands(at);
    const uint64_t left = size_ - at;
    uint8_t fixed[kNameOffset] = {};
    if (left < 8) {
      problems.Error(label, Thousands(left) + " bytes after the last entry (offset " + Thousands(at) +
                                ") that are not an entry; remove them");
      return scan;
    }
    // Near the end of the file fewer bytes may be left than the fixed fields take; the rest of the
    // buffer stays zero.
    ReadAt(at, fixed, static_cast<size_t>(std::min<uint64_t>(left, sizeof fixed)));
    ArchiveEntry entry;
    entry.offset = at;
    entry.entrySize = ReadLe32(fixed + kEntrySizeOffset);
    entry.magicOk = std::memcmp(fixed, kEntryMagic, sizeof kEntryMagic) == 0;
    // A size of 0 would keep the loop at the same offset for ever.
    if (entry.entrySize == 0) {
      problems.Error(label, where + ": entry size is 0; setup refuses it with \"File Error!\"");
      return scan;
    }
    if (entry.entrySize > left) {
      problems.Error(label, where + ": runs past the end of the file (entry size " +
                                Thousands(entry.entrySize) + ", " + Thousands(left) +
                                " bytes left); the file is truncated or damaged");
      return scan;
    }
    const uint8_t n = fixed[kNameLengthOffset];
    // This must come before the stream size is worked out below, where the unsigned subtraction
    // would wrap for an entry that is too small.
    if (entry.entrySize < kEntryFixedSize + n) {
      problems.Error(label, where + ": entry size " + Thousands(entry.entrySize) +
                                " is smaller than its fixed fields and name (" +
                                Thousands(kEntryFixedSize + n) + " bytes)");
      return scan;
    }
    entry.stamp.date = ReadLe16(fixed + kDosDateOffset);
    entry.stamp.time = ReadLe16(fixed + kDosTimeOffset);
    entry.attributes = fixed[kAttributeOffset];
    // The unpacked size comes right after the name, so its place depends on the name's length:
    // after the 11 bytes of License.txt it is at rest[11] to rest[14].
    std::vector<uint8_t> rest(n + 4u);
    ReadAt(at + kNameOffset, rest.data(), rest.size());
    entry.name.assign(reinterpret_cast<const char*>(rest.data()), n);
    entry.unpackedSize = ReadLe32(rest.data() + n);
    entry.streamSize = entry.entrySize - kEntryFixedSize - n;
    if (!entry.magicOk) {
      problems.Warning(label, EntryLabel(index, entry) +
                                  ": does not start with the entry magic VL1; setup reads it "
                                  "anyway, but the archive may be damaged");
    }
    scan.entries.push_back(entry);
    at += entry.entrySize;
  }
  return scan;
}

namespace {

// For StreamEndsEarly, which needs only the decoder's flags and not its output.
void Discard(void*, const uint8_t*, uint32_t) {}

struct VectorSink {
  std::vector<uint8_t>* out;
  Progress* progress;
};

void AppendToVector(void* context, const uint8_t* data, uint32_t size) {
  VectorSink* sink = static_cast<VectorSink*>(context);
  sink->out->insert(sink->out->end(), data, data + size);
  // Progress is optional, and Decode passes a null pointer on as it is.
  if (sink->progress) sink->progress->Add(size);
}

}  // namespace

bool SetupReader::Decode(const ArchiveEntry& entry, std::vector<uint8_t>* out, uint32_t* flags,
                         std::string* error, Progress* progress) {
  std::vector<uint8_t> block(entry.entrySize - kBlockStart);
  if (!ReadAt(entry.offset + kBlockStart, block.data(), block.size())) {
    *error = "cannot read: " + LastErrorText();
    return false;
  }
  out->clear();
  // An implausible size is reported as a stream that is too short, without decoding. The result is
  // still true, with out empty, because the reading itself worked.
  if (!PlausibleUnpackedSize(entry.unpackedSize, entry.streamSize)) {
    *flags = kLzhufReadPastEnd;
    return true;
  }
  out->reserve(entry.unpackedSize);
  std::unique_ptr<uint8_t[]> work(new uint8_t[kLzhufWorkSize]);
  VectorSink context{out, progress};
  LzhufSink sink{AppendToVector, &context};
  *flags = DecodeEntry(block.data(), reinterpret_cast<LzhufWork*>(work.get()), &sink);
  return true;
}

bool SetupReader::StreamEndsEarly(const ArchiveEntry& entry) {
  // An empty stream has to be ruled out here, as the length minus one passed to the decoder below
  // would wrap.
  if (entry.unpackedSize == 0 || entry.streamSize == 0 ||
      !PlausibleUnpackedSize(entry.unpackedSize, entry.streamSize)) {
    return false;
  }
  std::vector<uint8_t> stream(entry.streamSize);
  // The stream is the last part of its entry: with offset 1000, entry size 300 and stream size 200
  // it starts at 1100.
  const uint64_t at = entry.offset + entry.entrySize - entry.streamSize;
  if (!ReadAt(at, stream.data(), stream.size())) return false;
  std::unique_ptr<uint8_t[]> work(new uint8_t[kLzhufWorkSize]);
  LzhufSink sink{Discard, nullptr};
  // The decoder is told of one byte less than there is, 99 for a stream of 100. If it still
  // produces the whole size without asking for more, the last byte was not needed, so the data
  // ended before the stream did.
  uint32_t flags = LzhufDecode(stream.data(), entry.streamSize - 1, entry.unpackedSize,
                               reinterpret_cast<LzhufWork*>(work.get()), &sink);
  return (flags & kLzhufReadPastEnd) == 0;
}
