// The format, sealed: the record the maker's tool fills and setup checks
// before anything is extracted, and the CRC-32 both compute.
#include "src/format/seal.h"

#include "src/base/crt.h"
#include "src/format/entry.h"
#include "src/format/image.h"

// Eight tables let the loop take eight bytes a step; built on first use
// into zero-filled storage, so the stub image carries none of their 8 KB.
static uint32_t crcTable[8][256] ZERO_FILLED;
static int crcTablesReady ZERO_FILLED;

static void BuildCrcTables() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    crcTable[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int t = 1; t < 8; ++t) {
      uint32_t prev = crcTable[t - 1][i];
      crcTable[t][i] = (prev >> 8) ^ crcTable[0][prev & 0xFF];
    }
  }
  crcTablesReady = 1;
}

// The stub is built for size; this loop runs over the whole archive before
// setup starts, so it is built for speed.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O2")))
#endif
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  if (!crcTablesReady) BuildCrcTables();
  const uint32_t(*t)[256] = crcTable;
  crc = ~crc;
  for (; size >= 8; size -= 8, data += 8) {
    uint32_t a = ReadLe32(data) ^ crc;
    uint32_t b = ReadLe32(data + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; size; --size) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
  return ~crc;
}

int32_t FindSeal(const uint8_t* image, uint32_t imageSize) {
  int32_t found = -1;
  for (uint32_t at = 0; at + kSealRecordSize <= imageSize; ++at) {
    uint32_t k = 0;
    while (k < sizeof kSealMarker && image[at + k] == kSealMarker[k]) ++k;
    if (k < sizeof kSealMarker) continue;
    // Two markers: which one setup reads cannot be told from the file.
    if (found >= 0) return -1;
    found = (int32_t)at;
  }
  return found;
}

int ReadSeal(const uint8_t* image, uint32_t imageSize, SealRecord* record) {
  int32_t at = FindSeal(image, imageSize);
  if (at < 0) return 0;
  record->archiveLength = ReadLe32(image + at + kSealLengthOffset);
  record->archiveCrc = ReadLe32(image + at + kSealArchiveCrcOffset);
  record->imageCrc = ReadLe32(image + at + kSealImageCrcOffset);
  record->methods = ReadLe32(image + at + kSealMethodsOffset);
  record->decodes = ReadLe32(image + at + kSealDecodesOffset);
  record->layout = ReadLe32(image + at + kSealLayoutOffset);
  return 1;
}

// Up to three ranges of the image that the image CRC reads as zero.
struct ZeroSpan {
  uint32_t start, length;
};

static void AddSpan(ZeroSpan* spans, int* count, uint32_t start, uint32_t length,
                    uint32_t imageSize) {
  if (start > imageSize || length > imageSize - start) return;
  int i = *count;
  // Kept in order of start.
  while (i > 0 && spans[i - 1].start > start) {
    spans[i] = spans[i - 1];
    --i;
  }
  spans[i].start = start;
  spans[i].length = length;
  ++*count;
}

uint32_t SealImageCrc(const uint8_t* image, uint32_t imageSize, uint32_t recordOffset) {
  ZeroSpan spans[3];
  int count = 0;
  AddSpan(spans, &count, recordOffset + kSealLengthOffset, 12, imageSize);
  uint32_t checkSumAt, certEntryAt;
  if (SignedFieldsOf(image, imageSize, &checkSumAt, &certEntryAt)) {
    AddSpan(spans, &count, checkSumAt, 4, imageSize);
    if (certEntryAt) AddSpan(spans, &count, certEntryAt, 8, imageSize);
  }
  static const uint8_t zeros[12] = {0};
  uint32_t crc = 0, at = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t end = spans[i].start + spans[i].length;
    if (end <= at) continue;
    uint32_t start = spans[i].start < at ? at : spans[i].start;
    crc = Crc32(crc, image + at, start - at);
    crc = Crc32(crc, zeros, end - start);
    at = end;
  }
  return Crc32(crc, image + at, imageSize - at);
}

int FillSeal(uint8_t* image, uint32_t imageSize, uint32_t archiveLength, uint32_t archiveCrc) {
  return FillSealWithMethods(image, imageSize, archiveLength, archiveCrc, 0);
}

int FillSealWithMethods(uint8_t* image, uint32_t imageSize, uint32_t archiveLength,
                        uint32_t archiveCrc, uint32_t methods) {
  int32_t at = FindSeal(image, imageSize);
  if (at < 0) return 0;
  WriteLe32(image + at + kSealLengthOffset, archiveLength);
  WriteLe32(image + at + kSealArchiveCrcOffset, SealedArchiveCrc(archiveCrc, methods));
  // Covered by the image CRC, taken after it is written.
  WriteLe32(image + at + kSealMethodsOffset, methods);
  WriteLe32(image + at + kSealImageCrcOffset, SealImageCrc(image, imageSize, (uint32_t)at));
  return 1;
}

int ReadStubSignature(const uint8_t* record, uint32_t imageLength, StubSignature* signature) {
  for (uint32_t i = 0; i < sizeof kStubSignatureMarker; ++i) {
    if (record[i] != kStubSignatureMarker[i]) return 0;
  }
  signature->certOffset = ReadLe32(record + 8);
  signature->certSize = ReadLe32(record + 12);
  signature->checkSum = ReadLe32(record + 16);
  signature->crc = ReadLe32(record + kStubSignatureCrcOffset);
  // Each part bounded first, so that the sum cannot wrap.
  const uint32_t gap = signature->certOffset - imageLength;
  const uint32_t tail = gap + signature->certSize;
  if (signature->certOffset < imageLength || gap > kStubTailMax || signature->certSize < 8 ||
      signature->certSize > kStubTailMax || tail > kStubTailMax) {
    return 0;
  }
  signature->tailSize = tail;
  return 1;
}

uint32_t StubSignatureHeadCrc(const uint8_t* record) {
  return Crc32(0, record, kStubSignatureCrcOffset);
}

void WriteStubSignature(uint8_t* record, const StubSignature& signature, const uint8_t* tail) {
  for (uint32_t i = 0; i < sizeof kStubSignatureMarker; ++i) record[i] = kStubSignatureMarker[i];
  WriteLe32(record + 8, signature.certOffset);
  WriteLe32(record + 12, signature.certSize);
  WriteLe32(record + 16, signature.checkSum);
  WriteLe32(record + kStubSignatureCrcOffset,
            Crc32(StubSignatureHeadCrc(record), tail, signature.tailSize));
}
