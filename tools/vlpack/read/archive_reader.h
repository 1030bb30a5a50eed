// Reading a setup program's archive: the entries after the stub image, with
// every size checked against the file, and decoding one entry in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/format/archive_walk.h"
#include "src/format/method.h"
#include "src/format/seal.h"
#include "tools/vlpack/codec/zstd_codec.h"
#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/file_io.h"

class Progress;

struct ArchiveEntry {
  uint64_t offset = 0;  // file offset of the entry's first byte
  uint32_t entrySize = 0;
  bool magicOk = true;
  // By the magic and the seal's methods field (src/format/method.h):
  // kMethodLzhuf, kMethodZstd, kMethodBlock (a block's first file, its
  // stream the block's), kMethodInBlock (a further file of the block), or
  // kMethodDamaged.
  int method = kMethodLzhuf;
  // The Zstandard block the file's bytes are in, counted from 1 in archive
  // order (0: none), and for a block's first file, the block's files.
  uint32_t block = 0;
  uint32_t blockFiles = 0;
  // The method of the block's first file (kMethodBlock, kMethodLzmaBlock)
  // for each of its files; 0 outside a block.
  int blockMethod = 0;
  DosStamp stamp;
  uint8_t attributes = 0;
  std::string name;
  uint32_t unpackedSize = 0;
  uint32_t streamSize = 0;
};

// What the PE headers at the start of a file say about its layout.
struct PeFacts {
  uint16_t machine = 0;
  uint64_t imageEnd = 0;     // end of headers and sections on disk
  uint32_t checkSumAt = 0;   // file offset of the optional header's CheckSum
  uint32_t certEntryAt = 0;  // file offset of the certificate-table directory entry, 0: none
  uint32_t certOffset = 0;   // the certificate table a code signature appends, if any
  uint32_t certSize = 0;
};

// Reads the PE headers at the start of data. Returns what is wrong with
// them, or an empty text.
std::string ReadPeFacts(const uint8_t* data, size_t size, PeFacts* facts);

// What keeps a file of fileSize bytes, whose first headSize bytes are head,
// from being a stub image that build packs: a Windows program for x86 or
// x64 that ends where its own headers end its image. Empty when it is one.
std::string StubImageProblem(const uint8_t* head, size_t headSize, uint64_t fileSize);

struct ArchiveScan {
  uint64_t fileSize = 0;
  // True when the file starts like a Windows program whose headers give
  // the stub image's length; then stub holds the image and pe its
  // headers' facts.
  bool stubOk = false;
  std::vector<uint8_t> stub;
  // Where the stub image ends and the archive starts: the end of the last
  // section's raw data as the headers give it, or 39,936 for a setup of
  // the earlier layout whose stub was padded with zeros to that length.
  uint32_t imageLength = 0;
  PeFacts pe;
  // The stub's seal record: where it is (-1: none) and what it holds; an
  // archive length of 0 means the build did not fill it.
  int32_t sealAt = -1;
  SealRecord seal = {0, 0, 0, 0, 0, 0};
  // Where the archive's first entry is: imageLength, or, where the stub
  // was signed before it was packed (the seal's layout field), after the
  // record of that signature and its tail, which stubSignature describes.
  uint32_t archiveStart = 0;
  StubSignature stubSignature = {0, 0, 0, 0, 0};
  // Where the archive ends: as the seal says, else the file's end, or
  // where a signature's certificate table (and the zeros aligning it)
  // begins.
  uint64_t archiveEnd = 0;
  // The entries that are whole, in file order; the scan stops at the first
  // one that is not.
  std::vector<ArchiveEntry> entries;
  // What is wrong with the file's layout: stub size, entry sizes, bytes
  // after the last entry. Warnings for what setup tolerates.
  Diagnostics problems;
};

class SetupReader {
 public:
  bool Open(const fs::path& path, std::string* error);

  // Walks the archive from the end of the stub image. label names the file
  // in the problems found.
  ArchiveScan Scan(const std::string& label);

  // Decodes one entry of the scan by its method, reading its stream in
  // chunks and handing the bytes to sink in chunks, so memory does not grow
  // with the entry. *flags gets the decoder's findings (kLzhufReadPastEnd,
  // kLzhufOverrun, kLzhufSpareBytes; for a Zstandard entry, or one of no
  // method, ZstdDamageFlags of what is wrong); false only when the file
  // cannot be read.
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  bool Decode(const ArchiveEntry& entry, const Sink& sink, uint32_t* flags, std::string* error,
              Progress* progress = nullptr);

  // Decodes the Zstandard block whose first file is entries[first] (as the
  // scan found them), handing each of its files to files: begin with its
  // entry's index, its bytes, then end with whether they match its check.
  // *flags gets ZstdDamageFlags of the first damage found; the files ended
  // sound before it are whole. False only when the file cannot be read.
  struct FileSink {
    std::function<void(size_t index)> begin;
    Sink write;
    std::function<void(size_t index, bool sound)> end;
  };
  bool DecodeBlock(const std::vector<ArchiveEntry>& entries, size_t first, const FileSink& files,
                   uint32_t* flags, std::string* error, Progress* progress = nullptr);

  // Decodes a bare LZHUF stream of streamSize bytes at offset.
  bool DecodeAt(uint64_t offset, uint32_t streamSize, uint32_t unpackedSize, const Sink& sink,
                uint32_t* flags, std::string* error, Progress* progress = nullptr);

  uint64_t Size() const { return size_; }

  // The same into out (cleared first), for small entries.
  bool Decode(const ArchiveEntry& entry, std::vector<uint8_t>* out, uint32_t* flags,
              std::string* error, Progress* progress = nullptr);

  // Reads size bytes at offset; false when they are not all there.
  bool ReadAt(uint64_t offset, void* buffer, size_t size);

  // Hands the bytes [from, to) to visit in chunks; false on a read error.
  bool ReadRange(uint64_t from, uint64_t to, const Sink& visit);

 private:
  static const uint32_t kDecodeBufferSize = 1 << 16;

  // The walk's read callback (src/format/archive_walk.h) over this file.
  static uint32_t ReadForWalk(void* reader, uint64_t offset, uint8_t* buffer, uint32_t size);
  void TellBlocks(const std::string& label, const std::vector<WalkedEntry>& steps,
                  ArchiveScan* scan);
  // Sets scan->archiveStart; for a stub signed before it was packed, after
  // reading and checking the record of its signature and the tail, which
  // must lie before limit. False, with the problem, when they are damaged.
  bool ReadStubSignatureAt(const std::string& label, uint64_t limit, ArchiveScan* scan);

  FilePtr file_;
  uint64_t size_ = 0;
  std::unique_ptr<uint8_t[]> decodeBuffer_;  // the stream in chunks
  std::unique_ptr<uint8_t[]> decodeWork_;    // the decoder's tables
  std::unique_ptr<ZstdDecoder> zstd_;        // taken at the first Zstandard entry
};

// End of the executable image on disk (headers and sections) of a PE file,
// or 0 when data does not start with one.
uint64_t PeImageEnd(const uint8_t* data, size_t size);

// Why a file that does not start like a Windows program is none: "an ELF
// program", "text", or the empty text for anything else.
std::string ForeignKind(const uint8_t* data, size_t size);

// "Demo.exe" style label of an entry for messages: "entry 3 (Demo.exe)".
std::string EntryLabel(size_t index, const ArchiveEntry& entry);


// Whether p (4 bytes) holds the magic of an entry of either method.
bool IsEntryMagic(const uint8_t* p);

// Text of the decoder's findings for one entry, empty when there are none.
std::string DecodeFlagsText(uint32_t flags, const char* container = "entry");
