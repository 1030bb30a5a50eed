// make_block_seeds VECTORS OUT [lzma]: writes block inputs for the
// zstd_block target (block_fuzz.cpp's header says the layout), or with
// lzma for the lzma_block target, into OUT, packed by the maker's tool's
// block encoder of that method from pieces of the LZHUF reference files:
// small and larger blocks (Zstandard's at a sample of levels), empty files
// among them, and more entries after the block than it takes.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/codec/zstd_codec.h"

namespace {

bool lzma = false;

std::vector<uint8_t> Load(const std::string& path, size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > most) data.resize(most);
  return data;
}

// A block of files (the entries' sizes: the block's files, then `extra`
// entries of the sizes given after them).
void Write(const std::string& path, const std::vector<std::vector<uint8_t>>& files, int level,
           const std::vector<uint32_t>& extra) {
  std::vector<BlockFile> parts;
  for (const std::vector<uint8_t>& f : files) parts.push_back({f.data(), f.size()});
  std::vector<uint8_t> stream = lzma ? LzmaEncodeBlock(parts) : ZstdEncodeBlock(parts, level);
  std::vector<uint32_t> sizes;
  for (const std::vector<uint8_t>& f : files) sizes.push_back(uint32_t(f.size()));
  sizes.insert(sizes.end(), extra.begin(), extra.end());
  std::vector<uint8_t> input(5 + 4 * (sizes.size() - 1));
  WriteLe32(input.data(), sizes[0]);
  input[4] = uint8_t(sizes.size() - 1);
  for (size_t i = 1; i < sizes.size(); ++i) WriteLe32(input.data() + 5 + 4 * (i - 1), sizes[i]);
  input.insert(input.end(), stream.begin(), stream.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
  if (!out) {
    fprintf(stderr, "make_block_seeds: cannot write %s\n", path.c_str());
    exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "lzma")) {
    fprintf(stderr, "usage: make_block_seeds VECTORS OUT [lzma]\n");
    return 2;
  }
  lzma = argc == 4;
  const std::string vectors = argv[1], out = argv[2];
  const std::vector<uint8_t> text = Load(vectors + "/gpl3.txt", 8000);
  const std::vector<uint8_t> pe = Load(vectors + "/pe1m.bin", 30000);
  const std::vector<uint8_t> run = Load(vectors + "/run.bin", 4000);
  const std::vector<uint8_t> big = Load(vectors + "/text1m.txt", 150000);
  const std::vector<uint8_t> one(1, 'x'), none;
  // The LZMA encoder has one setting.
  for (int level : lzma ? std::vector<int>{9} : std::vector<int>{1, 3, 9, 19, 22}) {
    Write(out + "/three-" + std::to_string(level), {text, pe, run}, level, {});
  }
  Write(out + "/single", {text}, 3, {});
  Write(out + "/empty-files", {none, one, none, run, none}, 3, {});
  Write(out + "/more-entries", {one, text}, 3, {10, 0, 70000});
  Write(out + "/large-19", {big, pe, text}, 19, {});
  std::vector<std::vector<uint8_t>> many;
  for (int i = 0; i < 200; ++i) many.push_back(std::vector<uint8_t>(text.begin() + i, text.begin() + i + 17));
  Write(out + "/many-files", many, 3, {});
  return 0;
}
