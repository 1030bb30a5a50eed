/*
 * Turns a whole file into a standalone LZHUF file and back, holding input and output in memory.
 * Decoded bytes travel from LzhufDecode through Collect into a vector, which also moves the
 * progress bar. WriteOutput comes last in both directions, so input that can't be read, has an
 * unusable size or is damaged never reaches the output path. Failures go to problems and become
 * kExitProblem.
 */
#include <memory>

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"
#include "tools/vlpack/archive_reader.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/text_format.h"

namespace {

// What the sink's untyped context points to. Both pointers are borrowed and must outlive the
// decode; progress is null when no bar is drawn.
struct DecodeTarget {
  std::vector<uint8_t>* out;
  Progress* progress;
};

void Collect(void* context, const uint8_t* data, uint32_t size) {
  DecodeTarget* target = static_cast<DecodeTarget*>(context);
  target->out->insert(target->out->end(), data, data + size);
  if (target->progress) target->progress->Add(size);
}

// The first step to fail skips the rest, so Commit runs only after a complete write.
bool WriteOutput(const fs::path& path, const uint8_t* data, size_t size, Diagnostics* problems) {
  PendingFile file(path);
  std::string error;
  if (!file.Open(&error) || !file.Write(data, size, &error) || !file.Commit(&error)) {
    problems->Error(Display(path), error);
    return false;
  }
  return true;
}

}  // namespace

int EncodeFile(const fs::path& in, const fs::path& out, LzhufEncodeMode mode, bool progress,
               Diagnostics* problems) {
  std::vector<uint8_t> data;
  std::string error;
  if (!ReadWholeFile(in, &data, &error)) {
    problems->Error(Display(in), error);
    return kExitProblem;
  }
  if (!FitsIn32Bits(data.size())) {
    problems->Error(Display(in), "is " + Thousands(data.size()) +
                                     " bytes; the size field holds at most 4 GiB - 1");
    return kExitProblem;
  }
  std::unique_ptr<Progress> bar;
  if (progress && data.size() > kProgressThreshold) bar.reset(new Progress("encoding " + in.filename().string(), data.size()));
  std::vector<uint8_t> packed = LzhufEncodeFile(data.data(), data.size(), mode);
  bar.reset();
  return WriteOutput(out, packed.data(), packed.size(), problems) ? kExitOk : kExitProblem;
}

int DecodeFile(const fs::path& in, const fs::path& out, bool progress, Diagnostics* problems) {
  std::vector<uint8_t> packed;
  std::string error;
  if (!ReadWholeFile(in, &packed, &error)) {
    problems->Error(Display(in), error);
    return kExitProblem;
  }
  // Must precede the subtractions below: size() is unsigned, so 3 - 4 would wrap to a huge length.
  if (packed.size() < 4) {
    problems->Error(Display(in), "is " + std::to_string(packed.size()) +
                                     " bytes, shorter than the 4-byte size field; not an LZHUF file");
    return kExitProblem;
  }
  if (!FitsIn32Bits(packed.size() - 4)) {
    problems->Error(Display(in), "too large for an LZHUF file");
    return kExitProblem;
  }
  const uint32_t unpacked = ReadLe32(packed.data());
  const uint32_t streamSize = static_cast<uint32_t>(packed.size() - 4);
  // Starts as damage, so an implausible size skips decoding and is still reported below.
  uint32_t flags = kLzhufReadPastEnd;
  std::vector<uint8_t> data;
  // The size comes from the file itself, so it is checked before reserve allocates that much.
  if (PlausibleUnpackedSize(unpacked, streamSize)) {
    std::unique_ptr<Progress> bar;
    if (progress && unpacked > kProgressThreshold) bar.reset(new Progress("decoding " + in.filename().string(), unpacked));
    data.reserve(unpacked);
    std::unique_ptr<uint8_t[]> work(new uint8_t[kLzhufWorkSize]);
    DecodeTarget target{&data, bar.get()};
    LzhufSink sink{Collect, &target};
    flags = LzhufDecode(packed.data() + 4, streamSize, unpacked,
                        reinterpret_cast<LzhufWork*>(work.get()), &sink);
  }
  // Any flag discards everything, including bytes Collect has already gathered.
  if (flags) {
    problems->Error(Display(in), "damaged: " + DecodeFlagsText(flags, "file") + "; nothing written");
    return kExitProblem;
  }
  return WriteOutput(out, data.data(), data.size(), problems) ? kExitOk : kExitProblem;
}
