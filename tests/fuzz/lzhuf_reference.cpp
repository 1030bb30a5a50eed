// The literal LZHUF decoder (lzhuf_reference.h), in a file of its own so
// that the fuzz build compiles it without coverage hooks: it is the
// targets' oracle, not code under test.
#include "tests/fuzz/lzhuf_reference.h"

#include <cstring>

namespace reference {
namespace {

const int kRing = 4096;
const int kRingFill = 4036;  // positions before this hold spaces
const int kSymbols = 314;
// 314 leaves need 313 inner nodes above them. Nodes stay sorted by rising count, so the root is
// the last index.
const int kNodes = 2 * kSymbols - 1;  // 627
const int kRoot = kNodes - 1;
const unsigned kRebuildAt = 0x8000;

// One instance decodes one stream: Run does not reset the bit buffer or the read position.
class Decoder {
 public:
  Result Run(const uint8_t* stream, uint32_t streamSize, uint32_t unpackedSize) {
    data_ = stream;
    size_ = streamSize;
    Result result;
    if (unpackedSize == 0) return result;
    SetUpTree();
    SetUpPositionTables();
    uint8_t ring[kRing];
    std::memset(ring, ' ', kRingFill);
    // Never written by a valid stream before it is read; the production
    // decoder leaves zeros there, and so does this one.
    std::memset(ring + kRingFill, 0, kRing - kRingFill);
    int r = kRingFill;
    uint64_t produced = 0;
    std::vector<uint8_t>& out = result.out;
    out.reserve(unpackedSize);
    while (produced < unpackedSize) {
      int c = DecodeSymbol();
      if (c < 256) {
        out.push_back((uint8_t)c);
        ring[r] = (uint8_t)c;
        r = (r + 1) & (kRing - 1);
        produced++;
        continue;
      }
      // Position 0 is the byte just written; the mask wraps a negative start, so r = 0 gives 4095.
      int start = (r - DecodePosition() - 1) & (kRing - 1);
      // Symbols 256 to 313 stand for lengths 3 to 60. A match may overlap its own output, so it is
      // copied byte by byte.
      int length = c - 253;
      for (int k = 0; k < length; k++) {
        uint8_t b = ring[(start + k) & (kRing - 1)];
        // The last match may run past the size: with 9 of 10 bytes out, a length of 3 adds one
        // byte, yet produced becomes 12 and sets overrun.
        if (out.size() < unpackedSize) out.push_back(b);
        ring[r] = b;
        r = (r + 1) & (kRing - 1);
      }
      produced += length;
    }
    result.overrun = produced > unpackedSize;
    // Counts bits consumed, not fetched, since Refill reads ahead: 3 bytes fetched with 9 bits
    // left is 15 bits used, within a 2-byte stream.
    result.readPastEnd = fetched_ * 8 - bits_ > (uint64_t)size_ * 8;
    return result;
  }

 private:
  // Leaves at least 9 valid bits, left-aligned in buffer_, enough for either Bit or Byte.
  void Refill() {
    while (bits_ <= 8) {
      unsigned byte = pos_ < size_ ? data_[pos_++] : 0;
      fetched_++;
      buffer_ = (uint16_t)(buffer_ | (byte << (8 - bits_)));
      bits_ += 8;
    }
  }

  int Bit() {
    Refill();
    int bit = buffer_ >> 15;
    buffer_ = (uint16_t)(buffer_ << 1);
    bits_--;
    return bit;
  }

  int Byte() {
    Refill();
    int byte = buffer_ >> 8;
    buffer_ = (uint16_t)(buffer_ << 8);
    bits_ -= 8;
    return byte;
  }

  void SetUpTree() {
    for (int s = 0; s < kSymbols; s++) {
      count_[s] = 1;
      // A child value of kNodes or more marks a leaf and carries its symbol; a smaller one is the
      // first of two adjacent children.
      child_[s] = (uint16_t)(s + kNodes);
      parent_[s + kNodes] = (uint16_t)s;
    }
    for (int i = 0, j = kSymbols; j < kNodes; i += 2, j++) {
      count_[j] = (uint16_t)(count_[i] + count_[i + 1]);
      child_[j] = (uint16_t)i;
      parent_[i] = parent_[i + 1] = (uint16_t)j;
    }
    // Sentinel that stops Update's scan at the root, as no count exceeds 0x8000.
    count_[kNodes] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  void SetUpPositionTables() {
    struct Row {
      int first, last, upperFirst, perValue, length;
    };
    static const Row rows[] = {{0x00, 0x1F, 0, 32, 3},  {0x20, 0x4F, 1, 16, 4},
                               {0x50, 0x8F, 4, 8, 5},   {0x90, 0xBF, 12, 4, 6},
                               {0xC0, 0xEF, 24, 2, 7},  {0xF0, 0xFF, 48, 1, 8}};
    for (const Row& row : rows) {
      for (int b = row.first; b <= row.last; b++) {
        upper_[b] = row.upperFirst + (b - row.first) / row.perValue;
        codeLength_[b] = row.length;
      }
    }
  }

  // Halves the leaf counts, packs the leaves to the front in order, then builds the inner nodes
  // anew, inserting each by its count.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; i++) {
      if (child_[i] >= kNodes) {
        // Rounds up so that no count falls to zero.
        count_[j] = (uint16_t)((count_[i] + 1) / 2);
        child_[j] = child_[i];
        j++;
      }
    }
    for (int i = 0, j2 = kSymbols; j2 < kNodes; i += 2, j2++) {
      unsigned f = count_[i] + count_[i + 1];
      int k = j2 - 1;
      while (f < count_[k]) k--;
      k++;
      std::memmove(&count_[k + 1], &count_[k], (j2 - k) * sizeof count_[0]);
      count_[k] = (uint16_t)f;
      std::memmove(&child_[k + 1], &child_[k], (j2 - k) * sizeof child_[0]);
      child_[k] = (uint16_t)i;
    }
    for (int i = 0; i < kNodes; i++) {
      int k = child_[i];
      if (k >= kNodes) {
        parent_[k] = (uint16_t)i;
      } else {
        parent_[k] = parent_[k + 1] = (uint16_t)i;
      }
    }
  }

  // Adds one to each node from the symbol's leaf to the root. A node that outgrows its right
  // neighbour first swaps with the last node of smaller count, which keeps the order. In a fresh
  // tree symbol 0 goes from node 0 to 313, then on to parent 470.
  void Update(int s) {
    if (count_[kRoot] == kRebuildAt) Rebuild();
    int c = parent_[s + kNodes];
    do {
      unsigned k = ++count_[c];
      if (k > count_[c + 1]) {
        int l = c + 1;
        while (k > count_[l + 1]) l++;
        count_[c] = count_[l];
        count_[l] = (uint16_t)k;
        int i = child_[c];
        parent_[i] = (uint16_t)l;
        if (i < kNodes) parent_[i + 1] = (uint16_t)l;
        int j = child_[l];
        child_[l] = (uint16_t)i;
        parent_[j] = (uint16_t)c;
        if (j < kNodes) parent_[j + 1] = (uint16_t)c;
        child_[c] = (uint16_t)j;
        c = l;
      }
      // The root's parent is 0, which ends the climb. The test comes last because a leaf may
      // itself be node 0.
      c = parent_[c];
    } while (c != 0);
  }

  int DecodeSymbol() {
    int c = child_[kRoot];
    while (c < kNodes) c = child_[c + Bit()];
    c -= kNodes;
    Update(c);
    return c;
  }

  int DecodePosition() {
    int b = Byte();
    int upper = upper_[b];
    // The byte holds the prefix and the first low bits; the rest follow. Byte 0x50 gives upper 4
    // and length 5, so three more bits, say 101, make 4 * 64 + 5 = 261.
    for (int n = codeLength_[b] - 2; n > 0; n--) b = (b << 1) + Bit();
    return (upper << 6) | (b & 63);
  }

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
  uint64_t fetched_ = 0;  // bytes taken into the buffer, zeros past the end included
  uint16_t buffer_ = 0;
  int bits_ = 0;
  uint16_t count_[kNodes + 1];
  uint16_t child_[kNodes];
  // Indexed by node, then from kNodes on by symbol, giving the symbol's leaf.
  uint16_t parent_[kNodes + kSymbols];
  int upper_[256];
  int codeLength_[256];
};

}  // namespace

Result Decode(const uint8_t* stream, uint32_t streamSize, uint32_t unpackedSize) {
  Decoder decoder;
  return decoder.Run(stream, streamSize, unpackedSize);
}

}  // namespace reference
