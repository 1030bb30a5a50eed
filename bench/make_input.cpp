// Writes a deterministic benchmark input of the given size: blocks of prose,
// of table-like binary records, of machine-code-like bytes, of zero runs and
// of noise, in the mix that installers carry. Same size, same bytes.
//   make_input BYTES OUTPUT
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// One generator with a fixed seed drives everything, so the order of the draws is part of the
// output: a call added, dropped or moved changes the bytes after it. A word list is made first,
// then blocks are drawn and written one by one until the size is reached. The writers of prose,
// records and code append whole items until they reach their length, then cut the block to exactly
// n bytes.
struct Random {
  uint64_t state;
  uint32_t Next() {  // xorshift64*
    // A state of zero would stay zero through these steps, so the seed must not be zero.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (uint32_t)((state * 0x2545F4914F6CDD1DULL) >> 32);
  }
  // Takes the high half of the product, which scales the draw to 0 up to n - 1 without a division:
  // a draw of 0x80000000 with n = 100 gives 50.
  uint32_t Below(uint32_t n) { return (uint32_t)(((uint64_t)Next() * n) >> 32); }
  // Skewed towards small values, like word and opcode frequencies.
  uint32_t Skewed(uint32_t n) { return Below(Below(Below(n) + 1) + 1); }
};

std::vector<std::string> MakeWords(Random& rng) {
  static const char* const kSyllables[] = {
      "the", "in", "ter", "con", "al", "ed", "ing", "re", "de", "tion", "ment", "pro", "com",
      "er", "an", "or", "is", "at", "en", "ly", "un", "ex", "per", "so", "ware", "file", "set",
      "up", "li", "cense", "sys", "tem", "dir", "ec", "to", "ry", "use", "right", "may", "all"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; i++) {
    std::string w;
    int n = 1 + (int)rng.Below(3);
    for (int k = 0; k < n; k++) w += kSyllables[rng.Below(sizeof kSyllables / sizeof *kSyllables)];
    words.push_back(w);
  }
  return words;
}

void Prose(Random& rng, const std::vector<std::string>& words, std::string& out, size_t n) {
  size_t end = out.size() + n, line = 0;
  bool capital = true;
  while (out.size() < end) {
    std::string w = words[rng.Skewed((uint32_t)words.size())];
    // Works because every syllable starts with a lowercase letter.
    if (capital) w[0] = (char)(w[0] - 'a' + 'A');
    capital = false;
    out += w;
    line += w.size();
    uint32_t r = rng.Below(100);
    if (r < 8) {
      out += ". ";
      capital = true;
    } else if (r < 13) {
      out += ", ";
    } else {
      out += ' ';
    }
    if (line > 68) {
      // The break replaces the space just added, so no line ends in one. Only letters are counted
      // in line, so the real length runs somewhat past 68.
      out.back() = '\n';
      line = 0;
      if (rng.Below(8) == 0) out += '\n';
    }
  }
  out.resize(end);
}

void Records(Random& rng, std::string& out, size_t n) {
  size_t end = out.size() + n;
  uint32_t id = rng.Below(1000), address = 0x00401000 + rng.Below(0x10000) * 16;
  while (out.size() < end) {
    uint8_t r[32] = {0};
    id += 1 + rng.Below(3);
    // Moves on by 4 to 256 bytes, mostly by little, so neighbouring records differ in few bytes.
    address += 4 * (1 + rng.Skewed(64));
    for (int i = 0; i < 4; i++) r[i] = (uint8_t)(id >> (8 * i));
    for (int i = 0; i < 4; i++) r[4 + i] = (uint8_t)(address >> (8 * i));
    r[8] = (uint8_t)rng.Skewed(16);
    r[10] = (uint8_t)rng.Skewed(256);
    for (int i = 0; i < 6; i++) r[16 + i] = (uint8_t)('A' + rng.Skewed(26));
    out.append((const char*)r, sizeof r);
  }
  out.resize(end);
}

void Code(Random& rng, std::string& out, size_t n) {
  // A few hundred short byte patterns (instruction shapes) with varied
  // operands, chosen with a skew.
  static std::vector<std::string> shapes;
  // The shapes are drawn once, at the first code block, and kept, so the same patterns recur
  // across all later ones.
  if (shapes.empty()) {
    for (int i = 0; i < 400; i++) {
      std::string s;
      int len = 1 + (int)rng.Below(6);
      for (int k = 0; k < len; k++) s += (char)rng.Skewed(256);
      shapes.push_back(s);
    }
  }
  size_t end = out.size() + n;
  while (out.size() < end) {
    out += shapes[rng.Skewed((uint32_t)shapes.size())];
    if (rng.Below(3) == 0) {
      // Three operands in four lie below 4096, the rest take the full 32 bits.
      uint32_t operand = rng.Below(4) ? rng.Skewed(4096) : rng.Next();
      out.append((const char*)&operand, 4);
    }
  }
  out.resize(end);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_input BYTES OUTPUT\n");
    return 2;
  }
  size_t size = strtoull(argv[1], nullptr, 10);
  FILE* f = fopen(argv[2], "wb");
  if (!f) {
    fprintf(stderr, "make_input: %s: cannot create\n", argv[2]);
    return 1;
  }
  Random rng{0x5EEDF00DCAFEULL};
  std::vector<std::string> words = MakeWords(rng);
  std::string block;
  for (size_t done = 0; done < size;) {
    block.clear();
    size_t n = 16384 + rng.Below(200000);
    // Clips the last block so that the file has exactly size bytes. The length is drawn before the
    // clipping, so a smaller input is the beginning of a larger one.
    if (n > size - done) n = size - done;
    uint32_t kind = rng.Below(100);
    if (kind < 40) {
      Prose(rng, words, block, n);
    } else if (kind < 65) {
      Records(rng, block, n);
    } else if (kind < 88) {
      Code(rng, block, n);
    } else if (kind < 94) {
      block.assign(n, rng.Below(2) ? '\0' : '\xFF');
    } else {
      for (size_t i = 0; i < n; i++) block += (char)rng.Next();
    }
    if (fwrite(block.data(), 1, block.size(), f) != block.size()) {
      fprintf(stderr, "make_input: %s: write failed\n", argv[2]);
      return 1;
    }
    done += n;
  }
  return fclose(f) == 0 ? 0 : 1;
}
