/*
 * Converts a plain file to a standalone LZHUF file and back; the layout is a 4-byte little-endian
 * unpacked size followed by the stream. Both directions pass the data through in chunks into a
 * PendingFile and call Commit only as the last step, so an early return leaves the output
 * uncommitted. The codec's callbacks have no way to return an error, so they store its text in a
 * local string that is looked at after the codec returns.
 */
#include <memory>

#include "src/format/entry.h"
#include "src/format/lzhuf.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/pending_file.h"
#include "tools/vlpack/progress.h"
#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/text_format.h"

namespace {

// Opens the output beside its target; the input itself is refused as the
// output, which would otherwise replace it.
bool OpenOutput(const fs::path& in, const fs::path& out, PendingFile* file,
                Diagnostics* problems) {
  if (SameFile(in, out)) {
    problems->Error(Display(out), "is also the input; write the output to another file");
    return false;
  }
  std::string error;
  if (!file->Open(&error)) {
    problems->Error(Display(out), error);
    return false;
  }
  return true;
}

}  // namespace

int EncodeFile(const fs::path& in, const fs::path& out, LzhufEncodeMode mode,
               ShowProgress progress, Diagnostics* problems) {
  FilePtr input = OpenFile(in, "rb");
  if (!input) {
    problems->Error(Display(in), "cannot open: " + LastErrorText());
    return kExitProblem;
  }
  // The size serves the progress bar alone; the value stored in the file is the encoder's own
  // count of bytes read.
  std::error_code ec;
  const uint64_t size = fs::file_size(in, ec);
  PendingFile file(out);
  if (!OpenOutput(in, out, &file, problems)) return kExitProblem;

  std::unique_ptr<Progress> bar;
  if (progress == ShowProgress::kYes && size > kProgressThreshold) bar.reset(new Progress("encoding " + in.filename().string(), size));
  std::string readError, writeError;
  LzhufReader read = [&](uint8_t* buffer, size_t room) -> size_t {
    size_t got = std::fread(buffer, 1, room, input.get());
    // A failed read looks like the end of the input to the encoder, which then finishes normally.
    // Only readError tells the two apart, so it must be tested before the commit.
    if (got < room && std::ferror(input.get())) readError = "cannot read: " + LastErrorText();
    if (bar) bar->Add(got);
    return got;
  };
  LzhufWriter write = [&](const uint8_t* data, size_t n) {
    // After the first failure the remaining chunks are dropped, which keeps the text of the
    // original error.
    if (writeError.empty()) file.Write(data, n, &writeError);
  };
  // The size field comes first and is known for sure only at the end.
  uint8_t field[4] = {};
  file.Write(field, sizeof field, &writeError);
  uint64_t unpacked = 0;
  try {
    unpacked = LzhufEncodeStream(read, write, mode);
  } catch (const std::length_error&) {
    problems->Error(Display(in), "is larger than the size field holds (4 GiB - 1 bytes)");
    return kExitProblem;
  }
  bar.reset();
  if (!readError.empty()) {
    problems->Error(Display(in), readError);
    return kExitProblem;
  }
  // The cast loses nothing: the encoder throws once the count passes 4 GiB - 1.
  WriteLe32(field, static_cast<uint32_t>(unpacked));
  std::string error;
  // The order matters: the real size replaces the four zero bytes before the commit, and an
  // earlier write error skips both steps.
  if (!writeError.empty() || !file.WriteAt(0, field, sizeof field, &error) || !file.Commit(&error)) {
    problems->Error(Display(out), writeError.empty() ? error : writeError);
    return kExitProblem;
  }
  return kExitOk;
}

int DecodeFile(const fs::path& in, const fs::path& out, ShowProgress progress,
               Diagnostics* problems) {
  SetupReader reader;
  std::string error;
  if (!reader.Open(in, &error)) {
    problems->Error(Display(in), error);
    return kExitProblem;
  }
  const uint64_t size = reader.Size();
  uint8_t field[4];
  if (size < 4 || !reader.ReadAt(0, field, sizeof field)) {
    problems->Error(Display(in), "is " + std::to_string(size) +
                                     " bytes, shorter than the 4-byte size field; not an LZHUF file");
    return kExitProblem;
  }
  // The decoder takes the stream's length as 32 bits. The test above ensures at least 4 bytes, so
  // the subtraction cannot wrap; a 10-byte file leaves a 6-byte stream.
  if (!FitsIn32Bits(size - 4)) {
    problems->Error(Display(in), "too large for an LZHUF file");
    return kExitProblem;
  }
  PendingFile file(out);
  if (!OpenOutput(in, out, &file, problems)) return kExitProblem;
  const uint32_t unpacked = ReadLe32(field);
  std::unique_ptr<Progress> bar;
  if (progress == ShowProgress::kYes && unpacked > kProgressThreshold) bar.reset(new Progress("decoding " + in.filename().string(), unpacked));
  std::string writeError;
  uint32_t flags = 0;
  const SetupReader::Sink sink = [&](const uint8_t* data, size_t n) {
    if (writeError.empty()) file.Write(data, n, &writeError);
  };
  if (!reader.DecodeAt(4, static_cast<uint32_t>(size - 4), unpacked, sink, &flags, &error, bar.get())) {
    problems->Error(Display(in), error);
    return kExitProblem;
  }
  bar.reset();
  // By now the decoded bytes have already gone to the pending file; returning before Commit is
  // what keeps damaged output from being delivered.
  if (flags) {
    problems->Error(Display(in), "damaged: " + DecodeFlagsText(flags, "file") + "; nothing written");
    return kExitProblem;
  }
  if (!writeError.empty() || !file.Commit(&error)) {
    problems->Error(Display(out), writeError.empty() ? error : writeError);
    return kExitProblem;
  }
  return kExitOk;
}
