/*
 * Lays out archive entries in memory: a head of fixed fields and name, then the encoded stream.
 * EncodeEntry compresses the data and calls MakeEntry, which gets the head from EntryHead and
 * appends the stream. An empty vector passed back up means that the name or a size does not fit.
 */
#include "tools/vlpack/pack/archive_writer.h"

#include "src/format/entry.h"
#include "src/format/method.h"
#include "tools/vlpack/codec/zstd_codec.h"
#include "tools/vlpack/text_format.h"

const char* const kScriptStoredName = "Uninstal.inf";
const char* const kLicenseStoredName = "License.txt";

std::vector<uint8_t> EntryHead(const EntryHeader& header, uint64_t unpackedSize,
                               uint64_t streamSize) {
  const size_t n = header.name.size();
  // Summed in 64 bits, so that a total too large for the field is caught below instead of
  // wrapping.
  const uint64_t entrySize = uint64_t(kEntryFixedSize) + n + streamSize;
  if (n > 255 || !FitsIn32Bits(unpackedSize) || !FitsIn32Bits(entrySize)) return {};

  EntryView view = {};
  view.entrySize = static_cast<uint32_t>(entrySize);
  view.dosDate = header.stamp.date;
  view.dosTime = header.stamp.time;
  view.attributes = header.attributes;
  view.nameLength = static_cast<uint8_t>(n);
  view.name = reinterpret_cast<const uint8_t*>(header.name.data());
  view.unpackedSize = static_cast<uint32_t>(unpackedSize);
  std::vector<uint8_t> head(kEntryFixedSize + n);
  WriteEntryHead(head.data(), EntryMagicOf(header.method), &view);
  return head;
}

std::vector<uint8_t> MakeEntry(const EntryHeader& header, uint64_t unpackedSize,
                               const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> entry = EntryHead(header, unpackedSize, stream.size());
  if (!entry.empty()) entry.insert(entry.end(), stream.begin(), stream.end());
  return entry;
}

std::vector<uint8_t> EncodeEntry(const EntryHeader& header, const uint8_t* data, size_t size,
                                 LzhufEncodeMode mode) {
  // Tested before encoding, so no work is spent on data whose entry would be refused.
  if (!FitsIn32Bits(size) || header.name.size() > 255) return {};
  if (header.method == kMethodZstd) return MakeEntry(header, size, ZstdEncode(data, size, kZstdDefaultLevel));
  return MakeEntry(header, size, LzhufEncode(data, size, mode));
}
