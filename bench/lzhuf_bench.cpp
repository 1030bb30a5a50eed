// Stand-alone driver for measuring the codec as a whole process, the way the
// maker's tool runs it, without the rest of that tool:
//   lzhuf_bench encode [--best] INPUT OUTPUT   (OUTPUT: 4-byte size + stream)
//   lzhuf_bench decode INPUT OUTPUT
#include <stdio.h>
#include <string.h>

#include <vector>

#include "src/format/lzhuf.h"
#include "tools/vlpack/codec/lzhuf_encode.h"

// The whole input is read into memory before the output is opened, so an unreadable input leaves
// an existing output untouched. Encoding builds the packed file in one buffer and writes it at
// once, while decoding passes each block through a ByteSink to the output as it comes. Both share
// the one exit path, where result turns into the exit code.
static bool ReadAll(const char* path, std::vector<uint8_t>* data) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  data->resize(size > 0 ? (size_t)size : 0);
  bool ok = size >= 0 && fread(data->data(), 1, data->size(), f) == data->size();
  fclose(f);
  return ok;
}

static void WriteToFile(void* context, const uint8_t* data, uint32_t size) {
  fwrite(data, 1, size, static_cast<FILE*>(context));
}

int main(int argc, char** argv) {
  // best counts as 0 or 1 in the sums below: with --best the paths are argv[3] and argv[4],
  // without it argv[2] and argv[3].
  bool best = argc == 5 && strcmp(argv[2], "--best") == 0;
  if (argc != 4 + best || (strcmp(argv[1], "encode") != 0 && strcmp(argv[1], "decode") != 0)) {
    fprintf(stderr, "usage: lzhuf_bench encode [--best] INPUT OUTPUT | decode INPUT OUTPUT\n");
    return 2;
  }
  const char* input = argv[2 + best];
  const char* output = argv[3 + best];
  std::vector<uint8_t> data;
  if (!ReadAll(input, &data)) {
    fprintf(stderr, "lzhuf_bench: %s: cannot read\n", input);
    return 1;
  }
  FILE* out = fopen(output, "wb");
  if (!out) {
    fprintf(stderr, "lzhuf_bench: %s: cannot create\n", output);
    return 1;
  }
  uint32_t result = 0;
  if (argv[1][0] == 'e') {
    std::vector<uint8_t> file = LzhufEncodeFile(data.data(), data.size(),
                                                best ? LzhufEncodeMode::Best : LzhufEncodeMode::Default);
    fwrite(file.data(), 1, file.size(), out);
  } else if (data.size() < 4) {
    fprintf(stderr, "lzhuf_bench: %s: too short\n", input);
    result = 1;
  } else {
    // The size is stored low byte first: 0, 1, 0, 0 gives 256.
    uint32_t size = data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24;
    std::vector<uint8_t> work(kLzhufWorkSize);
    ByteSink sink = {WriteToFile, out};
    // Any flag set counts as damage here, whereas DecodeStream in codec.h lets some pass.
    result = LzhufDecode(data.data() + 4, (uint32_t)data.size() - 4, size,
                         reinterpret_cast<LzhufWork*>(work.data()), &sink);
    if (result) fprintf(stderr, "lzhuf_bench: %s: damaged stream (%u)\n", input, result);
  }
  // Closing flushes what is still buffered, so a full disk may show only here.
  if (fclose(out) != 0) result = 1;
  return result ? 1 : 0;
}
