#include "tools/vlpack/pack/signing.h"

#include <algorithm>

#include "src/format/entry.h"
#include "src/format/image.h"
#include "src/format/seal.h"
#include "tools/vlpack/pending_file.h"
#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/text_format.h"

const char* const kSignedFileMark = "{file}";

namespace {

std::string CommandFor(const std::string& command, const fs::path& file) {
  const std::string mark = kSignedFileMark;
  std::string line;
  size_t at = 0;
  for (size_t found; (found = command.find(mark, at)) != std::string::npos; at = found + mark.size()) {
    line += command.substr(at, found - at) + ShellQuoted(file);
  }
  return line + command.substr(at);
}

// Runs the command on file; what names the file in the error: the
// command's exit status and its output, each line indented.
bool RunSigning(const std::string& command, const fs::path& file, const std::string& what,
                std::string* error) {
  std::string output;
  const int status = RunCommand(CommandFor(command, file), &output);
  if (status == 0) return true;
  *error = "the signing command " +
           (status < 0 ? std::string("could not be started")
                       : "ended with exit status " + std::to_string(status)) +
           " on " + what;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (!output.empty()) *error += "; its output:";
  for (size_t at = 0; at < output.size();) {
    size_t end = std::min(output.find('\n', at), output.size());
    std::string line = output.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *error += "\n  " + line;
    at = end + 1;
  }
  return false;
}

// Zeroes the bytes of the two fields a signature changes that lie in the
// chunk of size bytes at offset at of the file whose headers are pe.
void ZeroSignedFields(uint8_t* chunk, size_t size, uint64_t at, const PeFacts& pe) {
  for (auto [field, length] : {std::make_pair(pe.checkSumAt, 4u), std::make_pair(pe.certEntryAt, 8u)}) {
    for (uint32_t i = 0; field && i < length; ++i) {
      if (field + i >= at && field + i < at + size) chunk[field + i - at] = 0;
    }
  }
}

// What keeps the file open in reader from being the signed form of an
// unsigned one of unsignedSize bytes whose CRC-32, the two fields read as
// zero, is unsignedCrc: a signature changes those two fields and appends
// its certificate table (after up to 7 zeros that align it), nothing else.
// Empty when it is one; *pe gets its headers.
std::string SignedProblem(SetupReader& reader, uint64_t unsignedSize, uint32_t unsignedCrc,
                          PeFacts* pe) {
  std::vector<uint8_t> head(size_t(std::min<uint64_t>(reader.Size(), kImageHeadSize)));
  if (!reader.ReadAt(0, head.data(), head.size())) return "it cannot be read: " + LastErrorText();
  const std::string problem = ReadPeFacts(head.data(), head.size(), pe);
  if (!problem.empty()) return "it is no Windows program any more: " + problem;
  if (pe->certSize == 0 || reader.Size() <= unsignedSize) {
    return "it carries no signature (no certificate table after its " + Thousands(unsignedSize) +
           " bytes)";
  }
  if (pe->certOffset < unsignedSize || pe->certOffset - unsignedSize >= 8 ||
      uint64_t(pe->certOffset) + pe->certSize != reader.Size()) {
    return "its certificate table (offset " + Thousands(pe->certOffset) + ", " +
           Thousands(pe->certSize) + " bytes) does not follow its " + Thousands(unsignedSize) +
           " bytes and end the file";
  }
  uint32_t crc = 0;
  uint64_t at = 0;
  std::vector<uint8_t> chunk;
  const bool read = reader.ReadRange(0, unsignedSize, [&](const uint8_t* data, size_t size) {
    chunk.assign(data, data + size);
    ZeroSignedFields(chunk.data(), size, at, *pe);
    crc = Crc32(crc, chunk.data(), size);
    at += size;
  });
  if (!read) return "it cannot be read: " + LastErrorText();
  if (crc != unsignedCrc) return "bytes besides its CheckSum and certificate entry changed";
  return std::string();
}

}  // namespace

std::string MarkStubSigned(std::vector<uint8_t>* stub) {
  SealRecord seal;
  const int32_t at = FindSeal(stub->data(), uint32_t(stub->size()));
  if (at < 0 || !ReadSeal(stub->data(), uint32_t(stub->size()), &seal)) {
    return "holds no seal record, in which --sign records that its setup carries the stub's "
           "signature; use a stub of this version, or sign the setup after the build";
  }
  if (!(seal.decodes & kSealReadsStubSigned)) {
    return "is an earlier stub, which would look for its archive where its signature lies; "
           "use a stub of this version, or sign the setup after the build";
  }
  WriteLe32(stub->data() + at + kSealLayoutOffset, kSealLayoutStubSigned);
  return std::string();
}

bool WriteSignedSetup(const std::string& command, const std::vector<uint8_t>& stub,
                      PendingFile* packed, const fs::path& output, uint64_t* size,
                      std::string* error) {
  const uint32_t image = uint32_t(stub.size());
  PeFacts pe;
  std::vector<uint8_t> signedStub;
  {
    // The stub image alone first: its signature is the uninstaller's.
    PendingFile file(output, ".exe");
    if (!file.Open(error) || !file.Write(stub.data(), stub.size(), error) || !file.Close(error) ||
        !RunSigning(command, file.Temporary(), "the stub image", error)) {
      return false;
    }
    SetupReader reader;
    if (!reader.Open(file.Temporary(), error)) return false;
    ReadPeFacts(stub.data(), stub.size(), &pe);
    std::vector<uint8_t> bare = stub;
    ZeroSignedFields(bare.data(), bare.size(), 0, pe);
    std::string problem = SignedProblem(reader, image, Crc32(0, bare.data(), bare.size()), &pe);
    if (problem.empty() && reader.Size() - image > kStubTailMax) {
      problem = "its signature takes " + Thousands(reader.Size() - image) +
                " bytes, more than a setup records (" + Thousands(kStubTailMax) + ")";
    }
    signedStub.resize(size_t(reader.Size()));
    if (problem.empty() && !reader.ReadAt(0, signedStub.data(), signedStub.size())) {
      problem = "it cannot be read: " + LastErrorText();
    }
    if (!problem.empty()) {
      *error = "the signing command did not sign the stub image as a signature does: " + problem;
      return false;
    }
  }

  // The setup: the image with the two fields zero, as an unsigned program
  // has them (the signing tool would take a certificate entry for a
  // signature of the setup's), the record keeping the signed image's, its
  // tail, then the archive as packed.
  StubSignature signature = {pe.certOffset, pe.certSize, ReadLe32(signedStub.data() + pe.checkSumAt),
                             0, uint32_t(signedStub.size()) - image};
  uint8_t record[kStubSignatureSize];
  WriteStubSignature(record, signature, signedStub.data() + image);
  std::vector<uint8_t> head = stub;
  ZeroSignedFields(head.data(), head.size(), 0, pe);
  PendingFile setup(output, ".exe");
  uint32_t crc = 0;
  auto put = [&](const uint8_t* data, size_t n) {
    crc = Crc32(crc, data, n);
    return setup.Write(data, n, error);
  };
  if (!setup.Open(error) || !put(head.data(), head.size()) || !put(record, sizeof record) ||
      !put(signedStub.data() + image, signature.tailSize)) {
    return false;
  }
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t at = image; at < packed->Written();) {
    const size_t n = size_t(std::min<uint64_t>(buffer.size(), packed->Written() - at));
    if (!packed->ReadAt(at, buffer.data(), n, error) || !put(buffer.data(), n)) return false;
    at += n;
  }
  const uint64_t unsignedSize = setup.Written();
  if (!setup.Close(error) || !RunSigning(command, setup.Temporary(), "the setup", error)) return false;
  {
    SetupReader reader;
    if (!reader.Open(setup.Temporary(), error)) return false;
    const std::string problem = SignedProblem(reader, unsignedSize, crc, &pe);
    if (!problem.empty()) {
      *error = "the signing command did not sign the setup as a signature does: " + problem;
      return false;
    }
    *size = reader.Size();
  }
  return setup.Commit(error);
}
