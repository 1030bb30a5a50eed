// vlpack stub: what a stub image says of itself, read from its seal record.
#include "tests/unit/vlpack_tool_fixture.h"

// `vlpack stub` reads what a stub decodes from its seal record, the field
// build trusts: each bit on its own, and what is no stub refused.
TEST_F(VlpackTool, StubSaysWhatItDecodes) {
  auto withDecodes = [&](const char* name, uint32_t decodes) {
    std::string stub = ReadText(dir_ / "stub.bin");
    const size_t record = stub.find("VLSEAL") + kSealDecodesOffset;
    for (int i = 0; i < 4; ++i) stub[record + i] = char(decodes >> (8 * i));
    WriteText(dir_ / name, stub);
  };
  withDecodes("zstd-stub.bin", kSealMethodZstd);
  withDecodes("lzma-stub.bin", kSealMethodZstd | kSealMethodBlocks | kSealMethodLzmaBlocks);
  withDecodes("signed-stub.bin", kSealReadsStubSigned);
  withDecodes("unicode-stub.bin", kSealUnicode);
  const struct {
    const char* stub;
    const char* lines;  // after the first
  } cases[] = {
      {"stub.bin", "decodes: lzhuf zstd zstd-blocks lzma-blocks\nUnicode text: yes\n"
                   "signed before packing (build --sign): yes\n"},
      // Its methods' byte cleared alone, as an earlier stub has it.
      {"lzhuf-stub.bin", "decodes: lzhuf\nUnicode text: no\nsigned before packing (build --sign): yes\n"},
      {"zstd-stub.bin", "decodes: lzhuf zstd\nUnicode text: no\nsigned before packing (build --sign): no\n"},
      {"lzma-stub.bin", "decodes: lzhuf zstd zstd-blocks lzma-blocks\nUnicode text: no\n"
                        "signed before packing (build --sign): no\n"},
      {"signed-stub.bin", "decodes: lzhuf\nUnicode text: no\nsigned before packing (build --sign): yes\n"},
      {"unicode-stub.bin", "decodes: lzhuf\nUnicode text: yes\nsigned before packing (build --sign): no\n"},
  };
  for (const auto& c : cases) {
    Result shown = Vlpack(std::string("stub ") + c.stub);
    EXPECT_EQ(shown.code, 0) << c.stub << shown.err;
    EXPECT_EQ(shown.err, "") << c.stub;
    const std::string first = std::string(c.stub) + ": i686 stub image, " +
                              Thousands(fs::file_size(dir_ / "stub.bin")) + " bytes, CRC-32 ";
    EXPECT_EQ(shown.out.rfind(first, 0), 0u) << shown.out;
    const size_t end = shown.out.find('\n');
    ASSERT_NE(end, std::string::npos) << c.stub;
    EXPECT_EQ(shown.out.substr(end + 1), c.lines) << c.stub;
  }

  std::string unsealed = ReadText(dir_ / "stub.bin");
  unsealed[unsealed.find("VLSEAL")] = 'X';
  WriteText(dir_ / "unsealed.bin", unsealed);
  Product({{"a.txt", "a"}}, "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\n");
  ASSERT_EQ(Vlpack("build --stub stub.bin --output setup.exe prod").code, 0);
  WriteText(dir_ / "text.txt", "not a program");
  const struct {
    const char* arguments;
    const char* err;
  } refusals[] = {
      {"stub unsealed.bin", "vlpack: unsealed.bin: holds no seal record: not a stub that vlpack packs\n"},
      {"stub text.txt", "vlpack: text.txt: not a stub image: it does not start with MZ\n"},
      {"stub missing.bin", "vlpack: missing.bin: cannot open: No such file or directory\n"},
  };
  for (const auto& r : refusals) {
    Result refused = Vlpack(r.arguments);
    EXPECT_EQ(refused.code, 1) << r.arguments;
    EXPECT_EQ(refused.out, "") << r.arguments;
    EXPECT_EQ(refused.err, r.err) << r.arguments;
  }
  // A packed setup is no stub image: its seal describes the archive too.
  Result setup = Vlpack("stub setup.exe");
  EXPECT_EQ(setup.code, 1);
  EXPECT_NE(setup.err.find("not a stub image: its PE headers end the image at"), std::string::npos)
      << setup.err;
}
