// extract_bench INPUT: how much the stub's extraction path (read its own
// file, decode, write the file, set its stamp) costs over its raw decoder
// on the same data. A Windows program, run under Wine beside the tests.
// Prints key=value lines: the sizes and the best of three of each, in
// seconds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/archive/extract.h"
#include "src/archive/folders.h"
#include "src/archive/seal_check.h"
#include "src/format/lzhuf.h"
#include "src/format/seal.h"
#include "src/shell/hooks.h"
#include "tools/vlpack/pack/archive_writer.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

double Seconds(LARGE_INTEGER start, LARGE_INTEGER end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

template <typename Work>
double Best(int runs, Work work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    work();
    QueryPerformanceCounter(&end);
    best = std::min(best, Seconds(start, end));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: extract_bench INPUT\n");
    return 2;
  }
  const std::string data = ReadAll(argv[1]);
  EntryHeader header;
  header.name = "payload.bin";
  std::vector<uint8_t> entry =
      EncodeEntry(header, reinterpret_cast<const uint8_t*>(data.data()), data.size());

  // A setup program whose first entry is the payload, sealed as vlpack
  // seals it.
  CreateDirectoryA("C:\\bench", nullptr);
  const std::string setup = "C:\\bench\\setup.exe";
  const uint32_t archiveCrc = Crc32(0, entry.data(), entry.size());
  {
    std::string stub = ReadAll(VL_STUB_PATH);
    FillSeal(reinterpret_cast<uint8_t*>(&stub[0]), uint32_t(stub.size()), uint32_t(entry.size()),
             archiveCrc);
    std::ofstream out(setup, std::ios::binary | std::ios::trunc);
    out << stub;
    out.write(reinterpret_cast<const char*>(entry.data()), std::streamsize(entry.size()));
  }

  // The raw decoder: entry body in memory, output only counted.
  std::vector<uint8_t> work(kLzhufWorkSize);
  uint64_t produced = 0;
  ByteSink sink = {[](void* context, const uint8_t*, uint32_t size) {
                      *static_cast<uint64_t*>(context) += size;
                    },
                    &produced};
  double raw = Best(3, [&] {
    produced = 0;
    DecodeEntry(entry.data() + 4, reinterpret_cast<LzhufWork*>(work.data()), &sink);
  });

  char target[kPathBufferSize] = "C:\\bench\\payload.bin";
  double file =
      Best(3, [&] { ExtractEntryFrom(setup.c_str(), target, kFirstEntry, "", &shellHooks); });
  if (produced != data.size() || ReadAll(target) != data) {
    std::fprintf(stderr, "extract_bench: output differs from the input\n");
    return 1;
  }
  // Setup's check of the seal, which reads the whole archive first.
  int intact = 0;
  double seal = Best(3, [&] { intact = ArchiveMatches(setup.c_str(), uint32_t(entry.size()), archiveCrc); });
  if (!intact) {
    std::fprintf(stderr, "extract_bench: the seal check failed\n");
    return 1;
  }
  // The figures alone, one key=value a line: bench/run makes the table.
  std::printf("payload_bytes=%llu\n", (unsigned long long)data.size());
  std::printf("entry_bytes=%llu\n", (unsigned long long)entry.size());
  std::printf("raw_decoder_seconds=%.9f\n", raw);
  std::printf("extraction_seconds=%.9f\n", file);
  std::printf("seal_check_seconds=%.9f\n", seal);
  return 0;
}
