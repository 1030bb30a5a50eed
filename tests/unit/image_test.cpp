// Where a setup's stub image ends, read from its PE headers: the payload
// starts there for setup and for vlpack alike, so a wrong answer reads
// the archive from the wrong byte. Synthetic heads, each one field away
// from a sound one, and both built stubs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/image.h"

namespace {

struct Section {
  uint32_t rawPointer;
  uint32_t rawSize;
};

const uint32_t kPeAt = 0x80;

// A head of size bytes: the MZ header pointing at the PE header at peAt,
// an optional header of optionalSize bytes, then the section table.
std::vector<uint8_t> Head(const std::vector<Section>& sections, uint16_t optionalSize = 224,
                          uint32_t size = 1024) {
  std::vector<uint8_t> head(size, 0);
  head[0] = 'M';
  head[1] = 'Z';
  WriteLe32(&head[0x3C], kPeAt);
  std::memcpy(&head[kPeAt], "PE\0\0", 4);
  WriteLe16(&head[kPeAt + 4], 0x14C);
  WriteLe16(&head[kPeAt + 6], uint16_t(sections.size()));
  WriteLe16(&head[kPeAt + 20], optionalSize);
  const uint32_t table = kPeAt + 24 + optionalSize;
  for (size_t i = 0; i < sections.size(); ++i) {
    WriteLe32(&head[table + i * 40 + 16], sections[i].rawSize);
    WriteLe32(&head[table + i * 40 + 20], sections[i].rawPointer);
  }
  return head;
}

// The section table's end in Head's layout.
uint32_t TableEnd(size_t sections, uint16_t optionalSize = 224) {
  return kPeAt + 24 + optionalSize + uint32_t(sections) * 40;
}

// Code, read-only data and an uninitialised section without raw data, as
// a linker lays them out: the image ends at 0x7400.
const std::vector<Section> kSections = {{0x400, 0x6000}, {0x6400, 0x1000}, {0, 0}};

TEST(StubImageLength, ReadsTheEndOfTheLastSectionsRawDataOrRefuses) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    uint32_t headSize;  // 0: the whole head
    uint64_t fileSize;
    uint32_t expected;
  };
  auto with = [](std::vector<uint8_t> head, uint32_t at, uint8_t value) {
    head[at] = value;
    return head;
  };
  const std::vector<uint8_t> good = Head(kSections);
  const Case cases[] = {
      {"a good image as long as its file", good, 0, 0x7400, 0x7400},
      {"a good image with an archive after it", good, 0, 0x7400 + 5000, 0x7400},
      {"the largest end, not the last in the table",
       Head({{0x6400, 0x1200}, {0x400, 0x6000}, {0x7600, 0}}), 0, 0x8000, 0x7600},
      {"a section without raw data, wherever it points",
       Head({{0x400, 0x6000}, {0xFFFFFF00u, 0}}), 0, 0x7400, 0x6400},
      {"a head too short for an MZ header", good, 63, 0x7400, 0},
      {"no MZ", with(good, 1, 'X'), 0, 0x7400, 0},
      {"no PE signature", with(good, kPeAt + 1, 'X'), 0, 0x7400, 0},
      {"the PE header pointed past the head", with(good, 0x3D, 0x10), 0, 0x7400, 0},
      {"zero sections", Head({}), 0, 0x7400, 0},
      {"no section with raw data", Head({{0x400, 0}, {0x6400, 0}}), 0, 0x7400, 0},
      {"the section table one byte past the head", good, TableEnd(3) - 1, 0x7400, 0},
      {"the section table past the bytes looked at, though in the buffer",
       Head(kSections, 4000, 8192), 8192, 0x7400, 0},
      {"the end within the headers", Head({{0, 0x100}}), 0, 0x7400, 0},
      {"the end right at the section table's end", Head({{0x100, TableEnd(1) - 0x100}}), 0, 0x7400, 0},
      {"the end just past the file", good, 0, 0x7400 - 1, 0},
      {"the end past 4 GiB", Head({{0x400, 0x6000}, {0xFFFFF000u, 0x2000}}), 0, uint64_t(1) << 33, 0},
  };
  for (const Case& c : cases) {
    const uint32_t headSize = c.headSize ? c.headSize : uint32_t(c.head.size());
    EXPECT_EQ(StubImageLength(c.head.data(), headSize, c.fileSize), c.expected) << c.name;
  }
  // The table ending exactly at the bytes looked at still counts.
  EXPECT_EQ(StubImageLength(good.data(), TableEnd(3), 0x7400), 0x7400u);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Each stub is linked at its natural size: its file ends where its headers
// say, which is what setup and vlpack take for where the archive starts.
TEST(StubImageLength, EachBuiltStubEndsWhereItsHeadersSay) {
  for (const char* arch : {"i686", "x86_64"}) {
    const std::string path = std::string(VL_STUB_DIR) + "/" + arch + "/vlsetup.exe";
    std::vector<uint8_t> stub = ReadFile(path);
    if (stub.empty()) GTEST_SKIP() << path << " not built";
    const uint32_t size = uint32_t(stub.size());
    EXPECT_EQ(StubImageLength(stub.data(), size, size), size) << path;
    // Only the head is needed, and a payload after it changes nothing.
    EXPECT_EQ(StubImageLength(stub.data(), kImageHeadSize, size + 12345), size) << path;
  }
}

}  // namespace
