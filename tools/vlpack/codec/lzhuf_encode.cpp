#include "tools/vlpack/codec/lzhuf_encode.h"

#include <string.h>

#include <memory>
#include <stdexcept>

#include "src/format/lzhuf_tree.h"

namespace {

// Match symbols follow the 256 byte values: length 3 is symbol 256.
constexpr uint32_t LengthSymbol(uint32_t length) { return length + 256 - kMinMatch; }

// Appends bit fields most significant bit first. With a writer the bytes
// leave in chunks of about kFlushSize; without one they gather in memory.
class BitWriter {
 public:
  static constexpr size_t kFlushSize = 1 << 20;

  // With a writer the buffer starts small and grows to kFlushSize, so that
  // a small file does not clear a megabyte.
  BitWriter(size_t expected, const LzhufWriter* writer)
      : out_(writer ? 4096 : expected + 16), writer_(writer) {}

  void Put(uint32_t code, int n) {  // n <= 32
    acc_ = acc_ << n | code;
    bits_ += n;
    if (bits_ >= 32) {
      bits_ -= 32;
      uint32_t word = (uint32_t)(acc_ >> bits_);
      if (used_ + 4 > out_.size()) Grow();
      uint8_t* p = out_.data() + used_;
      p[0] = (uint8_t)(word >> 24);
      p[1] = (uint8_t)(word >> 16);
      p[2] = (uint8_t)(word >> 8);
      p[3] = (uint8_t)word;
      used_ += 4;
    }
  }

  // Writes the bits still held, the last byte filled up with zero bits.
  std::vector<uint8_t> Finish() {
    if (used_ + 8 > out_.size()) Grow();
    while (bits_ > 0) {
      int take = bits_ >= 8 ? 8 : bits_;
      bits_ -= take;
      out_[used_++] = (uint8_t)((acc_ >> bits_) << (8 - take));
    }
    if (writer_) {
      if (used_) (*writer_)(out_.data(), used_);
      return {};
    }
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  void Grow() {
    if (writer_ && out_.size() >= kFlushSize) {
      if (used_) (*writer_)(out_.data(), used_);
      used_ = 0;
    } else {
      out_.resize(out_.size() * 2 + 16);
    }
  }

  std::vector<uint8_t> out_;
  const LzhufWriter* writer_;
  size_t used_ = 0;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// The adaptive code: the decoder's own tree, written out instead of read.
class AdaptiveCode {
 public:
  AdaptiveCode() { TreeSetUp(&tree_); }

  // Writes the code of s, then counts s as the decoder will.
  void Encode(uint32_t s, BitWriter& out) {
    // A node's rank parity is its bit; walking up from the leaf gives the
    // code's bits last to first.
    uint32_t code = 0;
    int n = 0;
    for (uint32_t k = tree_.leaf[s]; k != kRoot; k = tree_.node[k].parent) {
      code |= (k & 1) << n;
      n++;
    }
    out.Put(code, n);
    TreeUpdate(&tree_, s);
  }

  // The current code length of every symbol, for pricing a parse.
  void Lengths(uint8_t* lengths) const {
    // Parents outrank their children, so one pass from the root down works.
    uint8_t depth[kNodes];
    depth[kRoot] = 0;
    for (uint32_t k = kRoot + 1; k-- > 0;) {
      uint32_t c = tree_.child[k];
      if (c >= kNodes) {
        lengths[c - kNodes] = depth[k];
      } else {
        depth[c] = depth[c + 1] = (uint8_t)(depth[k] + 1);
      }
    }
  }

 private:
  LzhufTree tree_;
};

// The fixed code of a match position's upper 6 bits: 3 to 8 bits long,
// the shortest for the nearest positions.
struct PositionCode {
  uint8_t code[64];
  uint8_t bits[64];

  PositionCode() {
    static const uint8_t kValuesPerLength[6] = {1, 3, 8, 12, 24, 16};
    uint32_t high = 0, first = 0;
    for (uint32_t length = 3; length <= 8; length++) {
      for (uint32_t n = kValuesPerLength[length - 3]; n; n--, high++) {
        code[high] = (uint8_t)(first >> (8 - length));
        bits[high] = (uint8_t)length;
        first += 1u << (8 - length);
      }
    }
  }
};

const PositionCode kPositionCode;

// Bits a match at this distance spends on its position.
inline uint32_t PositionCost(uint32_t distance) {
  return kPositionCode.bits[(distance - 1) >> 6] + 6u;
}

// The symbol coder: the adaptive code for bytes and lengths, the fixed code
// for positions.
class Coder {
 public:
  Coder(size_t expected, const LzhufWriter* writer) : out_(expected, writer) {}

  void Literal(uint8_t byte) { tree_.Encode(byte, out_); }

  void Match(uint32_t length, uint32_t distance) {
    tree_.Encode(LengthSymbol(length), out_);
    uint32_t p = distance - 1;  // the stream stores distance minus one
    uint32_t high = p >> 6;
    out_.Put((uint32_t)kPositionCode.code[high] << 6 | (p & 63), kPositionCode.bits[high] + 6);
  }

  const AdaptiveCode& tree() const { return tree_; }
  std::vector<uint8_t> Finish() { return out_.Finish(); }

 private:
  AdaptiveCode tree_;
  BitWriter out_;
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Length of the common prefix of a and b, at most max. Both may be read
// 8 bytes past max (the buffer is padded).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t n = 0;
  while (n < max) {
    uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff) {
      n += (uint32_t)__builtin_ctzll(diff) >> 3;  // little-endian: lowest byte first
      return n < max ? n : max;
    }
    n += 8;
  }
  return max;
}

// The input behind the ring's initial spaces, so that a match may reach back
// into them, and hash chains over 3-byte prefixes of the last ring's worth.
// The input is read in chunks into a window that keeps a ring's worth behind
// the position being coded; when it moves, positions are renumbered by a
// multiple of the ring size, so the chains' slots stay where they were.
class MatchFinder {
 public:
  static constexpr int kHashBits = 13;
  static constexpr size_t kPadding = 16;
  static constexpr uint32_t kWindow = (1u << 20) + 4 * kRingSize;

  // The window is left uninitialised: only bytes read in, the ring's
  // spaces and the zero padding after them are ever looked at, and a
  // product of many small files would otherwise clear a megabyte for each.
  explicit MatchFinder(const LzhufReader& read)
      : read_(read), buffer_(new uint8_t[kWindow + kPadding]), head_(1u << kHashBits, kNone),
        prev_(kRingSize) {
    memset(buffer_.get(), ' ', kRingFill);
    end_ = kRingFill;
    Fill();
    for (uint32_t q = 0; q < kRingFill; q++) Insert(q);
  }

  const uint8_t* buffer() const { return buffer_.get(); }
  uint32_t start() const { return kRingFill; }
  uint32_t end() const { return end_; }
  uint64_t total() const { return total_; }
  uint32_t MaxLength(uint32_t q) const {
    return end_ - q < kLongestMatch ? end_ - q : kLongestMatch;
  }

  // Makes sure `ahead` bytes from q are loaded, or all that is left; returns
  // q as renumbered (buffer() may have changed then).
  uint32_t Ready(uint32_t q, uint32_t ahead) {
    if (end_ - q >= ahead || done_) return q;
    uint32_t shift = q >= kRingSize ? (q - kRingSize) & ~(kRingSize - 1) : 0;
    if (shift) {
      memmove(buffer_.get(), buffer_.get() + shift, end_ - shift);
      end_ -= shift;
      q -= shift;
      for (int32_t& j : head_) j = j >= (int32_t)shift ? j - (int32_t)shift : kNone;
      for (int32_t& j : prev_) j = j >= (int32_t)shift ? j - (int32_t)shift : kNone;
    }
    Fill();
    return q;
  }

  void Insert(uint32_t q) {
    uint32_t h = Hash(q);
    prev_[q & (kRingSize - 1)] = head_[h];
    head_[h] = (int32_t)q;
  }

  // The longest match at q among the `depth` nearest candidates; its length
  // is 0 when none reaches kMinMatch.
  uint32_t Longest(uint32_t q, uint32_t depth, uint32_t* distance) const {
    uint32_t max = MaxLength(q);
    if (max < kMinMatch) return 0;
    const uint8_t* b = buffer_.get();
    const uint8_t* here = b + q;
    int32_t lowest = (int32_t)q - (int32_t)kRingSize;
    uint32_t best = kMinMatch - 1;
    for (int32_t j = head_[Hash(q)]; j >= lowest && depth; j = prev_[j & (kRingSize - 1)], depth--) {
      // A candidate can only win if it agrees at the current best length.
      if (b[j + best] != here[best]) continue;
      uint32_t n = CommonLength(b + j, here, max);
      if (n > best) {
        best = n;
        *distance = q - (uint32_t)j;
        if (n == max) break;
      }
    }
    return best >= kMinMatch ? best : 0;
  }

  // Every useful match at q: for each length reached, the nearest distance
  // that reaches it, in increasing length. Returns the count.
  uint32_t All(uint32_t q, uint32_t depth, uint32_t* lengths, uint32_t* distances) const {
    uint32_t max = MaxLength(q);
    if (max < kMinMatch) return 0;
    const uint8_t* b = buffer_.get();
    const uint8_t* here = b + q;
    int32_t lowest = (int32_t)q - (int32_t)kRingSize;
    uint32_t best = kMinMatch - 1, found = 0;
    for (int32_t j = head_[Hash(q)]; j >= lowest && depth; j = prev_[j & (kRingSize - 1)], depth--) {
      if (b[j + best] != here[best]) continue;
      uint32_t n = CommonLength(b + j, here, max);
      if (n > best) {
        best = n;
        lengths[found] = n;
        distances[found] = q - (uint32_t)j;
        found++;
        if (n == max) break;
      }
    }
    return found;
  }

 private:
  static constexpr int32_t kNone = -(int32_t)(2 * kRingSize);

  // Reads until the window is full or the input ends; past the end the
  // padding reads as zeros.
  void Fill() {
    while (!done_ && end_ < kWindow) {
      size_t got = read_(buffer_.get() + end_, kWindow - end_);
      if (got == 0) done_ = true;
      end_ += (uint32_t)got;
      total_ += got;
      if (total_ > UINT32_MAX) throw std::length_error("input too large for a 32-bit unpacked size");
    }
    memset(buffer_.get() + end_, 0, kPadding);
  }

  uint32_t Hash(uint32_t q) const {
    const uint8_t* p = buffer_.get() + q;
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return (v * 0x9E3779B1u) >> (32 - kHashBits);
  }

  const LzhufReader& read_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
  uint32_t end_;
  uint64_t total_ = 0;
  bool done_ = false;
};

// Default parse: the longest match at each position, deferred by one byte
// when the next position has a longer one.
void ParseLazy(MatchFinder& finder, Coder& coder) {
  constexpr uint32_t kDepth = 16;
  constexpr uint32_t kAhead = kLongestMatch + 8;
  uint32_t prevLength = 0, prevDistance = 0;
  bool pending = false;  // the byte before q is not coded yet
  uint32_t q = finder.start();
  for (;;) {
    q = finder.Ready(q, kAhead);
    if (q >= finder.end()) break;
    const uint8_t* b = finder.buffer();
    uint32_t distance = 0;
    uint32_t length = finder.Longest(q, kDepth, &distance);
    if (pending && prevLength >= kMinMatch && length <= prevLength) {
      coder.Match(prevLength, prevDistance);
      uint32_t next = q - 1 + prevLength;
      for (; q < next; q++) finder.Insert(q);
      pending = false;
      prevLength = 0;
      continue;
    }
    if (pending) coder.Literal(b[q - 1]);
    finder.Insert(q);
    prevLength = length;
    prevDistance = distance;
    pending = true;
    q++;
  }
  if (pending) {
    if (prevLength >= kMinMatch) {
      coder.Match(prevLength, prevDistance);
    } else {
      coder.Literal(finder.buffer()[finder.end() - 1]);
    }
  }
}

// Best parse: per block, the cheapest path through every literal and match
// choice, priced with the adaptive code as it stands at the block's start.
void ParseOptimal(MatchFinder& finder, Coder& coder) {
  constexpr uint32_t kDepth = 256;
  constexpr uint32_t kBlock = 4096;
  std::vector<uint32_t> cost(kBlock + 1);
  std::vector<uint16_t> stepLength(kBlock + 1);
  std::vector<uint16_t> stepDistance(kBlock + 1);
  std::vector<uint32_t> path;
  uint32_t lengths[kLongestMatch + 1], distances[kLongestMatch + 1];
  uint8_t price[kSymbols];
  for (uint32_t s = finder.start();;) {
    s = finder.Ready(s, kBlock + kLongestMatch + 8);
    const uint8_t* b = finder.buffer();
    const uint32_t end = finder.end();
    if (s >= end) break;
    uint32_t n = end - s < kBlock ? end - s : kBlock;
    coder.tree().Lengths(price);
    cost[0] = 0;
    for (uint32_t k = 1; k <= n; k++) cost[k] = UINT32_MAX;
    for (uint32_t k = 0; k < n; k++) {
      uint32_t q = s + k;
      uint32_t found = finder.All(q, kDepth, lengths, distances);
      finder.Insert(q);
      uint32_t base = cost[k];
      uint32_t c = base + price[b[q]];
      if (c < cost[k + 1]) {
        cost[k + 1] = c;
        stepLength[k + 1] = 1;
      }
      uint32_t length = kMinMatch;
      for (uint32_t m = 0; m < found; m++) {
        uint32_t top = lengths[m] < n - k ? lengths[m] : n - k;
        uint32_t positionCost = base + PositionCost(distances[m]);
        for (; length <= top; length++) {
          c = positionCost + price[LengthSymbol(length)];
          if (c < cost[k + length]) {
            cost[k + length] = c;
            stepLength[k + length] = (uint16_t)length;
            stepDistance[k + length] = (uint16_t)distances[m];
          }
        }
      }
    }
    path.clear();
    for (uint32_t k = n; k > 0; k -= stepLength[k]) path.push_back(k);
    uint32_t at = 0;
    for (size_t i = path.size(); i-- > 0;) {
      uint32_t k = path[i];
      if (k - at == 1 && stepLength[k] == 1) {
        coder.Literal(b[s + at]);
      } else {
        coder.Match(k - at, stepDistance[k]);
      }
      at = k;
    }
    s += n;
  }
}

}  // namespace

namespace {

std::vector<uint8_t> Encode(const LzhufReader& read, const LzhufWriter* write, size_t expected,
                            LzhufEncodeMode mode, uint64_t* total) {
  MatchFinder finder(read);
  Coder coder(expected, write);
  if (mode == LzhufEncodeMode::Best) {
    ParseOptimal(finder, coder);
  } else {
    ParseLazy(finder, coder);
  }
  *total = finder.total();
  return coder.Finish();
}

}  // namespace

LzhufReader LzhufMemoryReader(const uint8_t* data, size_t size) {
  size_t at = 0;
  return [data, size, at](uint8_t* buffer, size_t room) mutable {
    size_t n = size - at < room ? size - at : room;
    if (n) memcpy(buffer, data + at, n);
    at += n;
    return n;
  };
}

uint64_t LzhufEncodeStream(const LzhufReader& read, const LzhufWriter& write,
                           LzhufEncodeMode mode) {
  uint64_t total;
  Encode(read, &write, 0, mode, &total);
  return total;
}

std::vector<uint8_t> LzhufEncode(const uint8_t* data, size_t size, LzhufEncodeMode mode) {
  if (size > UINT32_MAX) throw std::length_error("input too large for a 32-bit unpacked size");
  uint64_t total;
  return Encode(LzhufMemoryReader(data, size), nullptr, size / 2 + 64, mode, &total);
}

std::vector<uint8_t> LzhufEncodeFile(const uint8_t* data, size_t size, LzhufEncodeMode mode) {
  std::vector<uint8_t> stream = LzhufEncode(data, size, mode);
  std::vector<uint8_t> file(4 + stream.size());
  for (int i = 0; i < 4; i++) file[i] = (uint8_t)(size >> (8 * i));
  memcpy(file.data() + 4, stream.data(), stream.size());
  return file;
}
