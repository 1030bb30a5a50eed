// vlpack check end to end: damaged setups, stubs and entries of every
// method told apart from sound ones.
#include "tests/unit/vlpack_tool_fixture.h"

// The test assembles one sound archive, shows that it passes, and then checks images that each
// differ from it in one respect. The full error text is compared, so a fault that sets off a
// second message fails the test too.
TEST_F(VlpackTool, CheckReportsDamagedSetups) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  // FileNum counts payload files only. The archive below has four entries, but the script and the
  // licence are not payload, so 2 is right and the wrong FileNum case uses 3.
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=2\r\n";
  const std::string text = RandomBytes(3000, 7), binary = RandomBytes(5000, 8);
  const std::vector<std::vector<uint8_t>> entries = {
      Entry("Uninstal.inf", script), Entry("License.txt", kLicence), Entry("a.txt", text),
      Entry("b.bin", binary)};
  const std::string good = Assemble(stub, entries);
  WriteText(dir_ / "good.exe", good);
  Result ok = Vlpack("check good.exe");
  // An ASSERT, because the cases below prove nothing unless the setup they are derived from
  // passes.
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "good.exe: ok: 2 payload files, " + Thousands(good.size()) + " bytes\n");

  // Entries lie end to end right after the stub image, so an entry's offset is the image length
  // plus the sizes of the entries before it. The cases use these offsets both to place the damage
  // and to build the expected messages. An entry's 4-byte size field starts 4 bytes into it, hence
  // third + 4 and fourth + 4.
  const size_t third = ImageLength(stub) + entries[0].size() + entries[1].size();
  const size_t fourth = third + entries[2].size();
  // The tool prints offsets and sizes with thousands separators, so the expected texts must be
  // built the same way.
  auto at = [](size_t offset) { return Thousands(offset); };
  struct Case {
    const char* name;
    // Cases that patch bytes work on std::string(good), a copy, since replace edits its string in
    // place. Each replacement is as long as what it replaces, so later entries keep their offsets.
    // Strings holding zero bytes are given an explicit length, or they would end at the first
    // zero.
    std::string image;
    // The numbers follow from the damage. The size 22 is one less than the 23 bytes b.bin needs,
    // 18 of fixed fields and 5 of name. Cutting 10 bytes off the file leaves entry 4 with its size
    // less 10.
    std::string expected;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 10),
       "vlpack: bad.exe: entry 4 at offset " + at(fourth) + ": runs past the end of the file (entry "
       "size " + at(entries[3].size()) + ", " + at(entries[3].size() - 10) +
       " bytes left); the file is truncated or damaged\n"},
      {"entry size 0", std::string(good).replace(third + 4, 4, std::string(4, '\0')),
       "vlpack: bad.exe: entry 3 at offset " + at(third) + ": entry size is 0; setup refuses it with "
       "\"File Error!\"\n"},
      {"smaller than its fixed fields", std::string(good).replace(fourth + 4, 4, std::string("\x16\0\0\0", 4)),
       "vlpack: bad.exe: entry 4 at offset " + at(fourth) + ": entry size 22 is smaller than its "
       "fixed fields and name (23 bytes)\n"},
      {"wrong FileNum",
       Assemble(stub, {Entry("Uninstal.inf", "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=3\r\n"),
                       entries[1], entries[2], entries[3]}),
       "vlpack: bad.exe: [Install] FileNum is 3, but the archive holds 2 payload files; setup fails "
       "with \"Setup Error!\" after the last one\n"},
      {"trailing bytes", good + "junk!",
       "vlpack: bad.exe: 5 bytes after the last entry (offset " + at(good.size()) + ") that are not "
       "an entry; remove them\n"},
      {"stub of the wrong size", Assemble(stub + std::string(512, '\0'), entries),
       "vlpack: bad.exe: the archive starts at offset " + at(stub.size() + 512) +
           ", so the stub image is " + at(stub.size() + 512) + " bytes, not " + at(stub.size()) +
           "; setup looks for its first entry at " + at(stub.size()) + "\n"},
      {"output past the unpacked size",
       // A run is a literal and then long matches: cut it after three bytes.
       Assemble(stub, {entries[0], entries[1], entries[2],
                       [] {
                         EntryHeader header;
                         header.name = "b.bin";
                         // The stream holds 200 bytes while the header declares 3, so the limit is
                         // passed in the middle of a match and not neatly between two codes. A
                         // decoder that looked at the limit only after copying the match would
                         // already have written too much.
                         const std::string run(200, 'a');
                         return MakeEntry(header, 3,
                                          LzhufEncode(reinterpret_cast<const uint8_t*>(run.data()), run.size()));
                       }()}),
       "vlpack: bad.exe: entry 4 (b.bin): its stream produces more bytes than its unpacked size\n"},
      {"a damaged script: its problems are not checked",
       Assemble(stub, {[&] {
                         EntryHeader header;
                         header.name = "Uninstal.inf";
                         // The header declares 100 bytes more than the stream encodes, so decoding
                         // has to go on after the real codes run out. As the whole error text is
                         // compared, this also holds that no complaint about the script's keys
                         // follows when its text could not be decoded.
                         return MakeEntry(header, script.size() + 100,
                                          LzhufEncode(reinterpret_cast<const uint8_t*>(script.data()),
                                                      script.size()));
                       }(),
                       entries[1], entries[2], entries[3]}),
       "vlpack: bad.exe: entry 1 (Uninstal.inf) (the setup script): its stream needs bytes past "
       "the end of the entry, and its stream produces more bytes than its unpacked size\n"},
      {"a name that climbs out", Assemble(stub, {entries[0], entries[1], Entry("..\\a.txt", text), entries[3]}),
       "vlpack: bad.exe: entry 3 (..\\a.txt): setup cannot place it, it climbs out of the folder "
       "with \"..\"\n"},
  };
  for (const Case& c : cases) {
    // The image is checked under the name bad.exe, which is why each expected message starts with
    // it.
    Result result = CheckImage(c.image);
    EXPECT_EQ(result.code, 1) << c.name;
    EXPECT_EQ(result.err, c.expected) << c.name;
    // A refused setup prints nothing to standard output, so a caller reading only that cannot
    // mistake it for a passed one.
    EXPECT_EQ(result.out, "") << c.name;
  }

  // Flipped bits in a stream: no checksum guards it, but the code then no
  // longer ends where the entry does, or overruns.
  for (size_t offset : {fourth + 40, fourth + 500, fourth + 2000, third + 100}) {
    std::string image = good;
    // XOR with a nonzero value is certain to change the byte. The offsets fall inside the streams:
    // the fixed fields and a 5-letter name take 23 bytes, so 40 and 100 are already past them.
    image[offset] = static_cast<char>(image[offset] ^ 0x5A);
    Result result = CheckImage(image);
    EXPECT_EQ(result.code, 1) << offset;
    // Three offsets lie beyond the start of entry 4, while third + 100 is still within a.txt, so
    // this one comparison tells which entry must be blamed.
    std::string entry = offset > fourth ? "entry 4 (b.bin): its stream " : "entry 3 (a.txt): its stream ";
    // Only the start of the message is compared, because which stream fault shows up depends on
    // how the damaged codes happen to decode. With position 0, rfind can match only at the very
    // beginning.
    EXPECT_EQ(result.err.rfind("vlpack: bad.exe: " + entry, 0), 0u) << offset << ": " << result.err;
  }
}

// The reference streams are wrapped in entries of an ordinary setup, so they pass through the same
// reading and decoding as the tool's own. The eight names in the loop must agree with FileNum=8 in
// the script.
TEST_F(VlpackTool, CheckAcceptsStreamsOfThePublishedEncoder) {
  // Its streams end in their last byte too, so none looks cut short.
  std::vector<std::vector<uint8_t>> entries = {
      Entry("Uninstal.inf", "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=8\r\n"),
      Entry("License.txt", kLicence)};
  for (const char* name : {"empty.bin", "one.bin", "spaces.txt", "run.bin", "4094.bin", "4095.bin",
                           "4096.bin", "gpl3.txt"}) {
    // A reference file starts with its unpacked size as four little-endian bytes, and the LZHUF
    // codes follow.
    const std::string lzh = ReadText(fs::path(LZHUF_VECTORS_DIR) / (std::string(name) + ".lzh"));
    EntryHeader header;
    header.name = name;
    // This is a date packed the MS-DOS way: years since 1980 from bit 9 up, the month in bits 5 to
    // 8 and the day in the low five bits. Here 40, 6 and 15 make 20,687.
    header.stamp.date = (40 << 9) | (6 << 5) | 15;
    // The unpacked size goes into the entry as a field of its own, so its four bytes are skipped
    // in the stream. Left in, they would be decoded as codes.
    entries.push_back(MakeEntry(header, ReadLe32(reinterpret_cast<const uint8_t*>(lzh.data())),
                                std::vector<uint8_t>(lzh.begin() + 4, lzh.end())));
  }
  WriteText(dir_ / "reference.exe", Assemble(ReadText(dir_ / "stub.bin"), entries));
  Result checked = Vlpack("check reference.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  // Standard error must be empty as well, which rules out a warning printed beside a zero exit
  // code.
  EXPECT_EQ(checked.err, "");
}

// This setup comes from the build command, so its seal is filled in, and most cases change a
// finished file. Each image is given to check and, where the fault shows without reading every
// byte, to list as well.
TEST_F(VlpackTool, CheckVerifiesTheStubAndTellsWhatIsNoSetup) {
  // LZHUF, as every setup built before seals is.
  Product({{"Demo.exe", "program"}});
  ASSERT_EQ(Vlpack("build --stub stub.bin --method lzhuf prod").code, 0);
  const std::string good = ReadText(dir_ / "prod" / "Setup.exe");
  // The running test program serves as the ELF sample, which ties this test to Linux. Its first
  // 100,000 bytes are enough, since only the start of the file decides the answer.
  std::string elf = ReadText("/proc/self/exe").substr(0, 100000);
  // The same setup as one built before seals: the record left unfilled.
  std::string unsealed = good;
  const uint32_t stubLength = ImageLength(good);
  // The image length taken from the headers must equal the stub file's size, because the cases
  // below use it as the place where the archive starts.
  ASSERT_EQ(stubLength, fs::file_size(dir_ / "stub.bin"));
  const int32_t seal = FindSeal(reinterpret_cast<const uint8_t*>(good.data()), stubLength);
  ASSERT_GE(seal, 0);
  // Twelve zero bytes take the place of twelve, from the seal's length field on. The file keeps
  // its length and the archive its offset, so only the seal differs from the good setup.
  unsealed.replace(seal + kSealLengthOffset, 12, std::string(12, '\0'));
  WriteText(dir_ / "old.exe", unsealed);
  Result old = Vlpack("check old.exe");
  EXPECT_EQ(old.code, 0) << old.err;
  // The image is taken by value, so good and unsealed stay as they are for the other cases.
  // Flipping the lowest bit is sure to change the byte.
  auto Flip = [](std::string image, size_t at) {
    image[at] = static_cast<char>(image[at] ^ 1);
    return image;
  };
  // The random stub is exactly as long as the real one, which leaves the archive in place. With MZ
  // in front it gets past the test of how the file starts, and fails only where the PE header is
  // looked up.
  std::string randomStub = RandomBytes(stubLength, 9);
  randomStub[0] = 'M';
  randomStub[1] = 'Z';
  struct Case {
    const char* name;
    // For the headers without an image length, the 4 bytes at 0x3C of the MZ header give the PE
    // header's offset, and the 2 bytes at 6 in that header are the number of sections. With no
    // sections there is nothing to measure the image by.
    std::string image;
    // This is the start of the message, not all of it: some texts stop at an opening bracket,
    // before a checksum that depends on the stub in use.
    std::string expected;
  } cases[] = {
      {"an ELF program", elf, "vlpack: x.exe: not a setup program: it is an ELF program, not a Windows program\n"},
      {"a text file", "[Install]\nAppName=Demo\n",
       "vlpack: x.exe: not a setup program: it is text, not a Windows program\n"},
      {"a destroyed MZ header", std::string(64, '\0') + good.substr(64),
       "vlpack: x.exe: not a setup program: it does not start like a Windows program\n"},
      {"an ELF start on the stub", elf.substr(0, 4096) + good.substr(4096),
       "vlpack: x.exe: not a setup program: it is an ELF program, not a Windows program\n"},
      {"headers that give no image length",
       std::string(good).replace(ReadLe32(reinterpret_cast<const uint8_t*>(good.data()) + 0x3C) + 6,
                                 2, std::string(2, '\0')),
       "vlpack: x.exe: not a setup program: its PE headers give no image length\n"},
      {"a file cut inside the stub image", good.substr(0, 20000),
       "vlpack: x.exe: is 20,000 bytes, shorter than the " + Thousands(stubLength) +
           "-byte stub image its PE headers describe: not a setup program, or one cut short\n"},
      {"random bytes for a stub", randomStub + good.substr(stubLength),
       "vlpack: x.exe: the stub image is damaged: no PE header where its MZ header points\n"},
      {"a changed byte in the stub's code", Flip(good, 4000),
       "vlpack: x.exe: the stub image does not match its seal (CRC-32 "},
      {"a changed byte in the archive", Flip(good, good.size() - 3),
       "vlpack: x.exe: the archive does not match its seal (CRC-32 "},
      {"a cut archive", good.substr(0, good.size() - 1),
       "vlpack: x.exe: its seal says the archive is " + Thousands(good.size() - stubLength) +
           " bytes, but " + Thousands(good.size() - stubLength - 1) +
           " follow the stub image; the file is truncated or damaged\n"},
      {"bytes after the archive", good + "junk!",
       "vlpack: x.exe: 5 bytes after the archive its seal describes (offset " +
           Thousands(good.size()) + "); remove them\n"},
      {"no seal filled and a changed byte in the stub", Flip(unsealed, 4000),
       "vlpack: x.exe: the stub image is none of the stubs vlpack ships ("},
  };
  for (const Case& c : cases) {
    WriteText(dir_ / "x.exe", c.image);
    for (const char* command : {"check", "list"}) {
      // list shows the entries without reading every byte.
      if (std::string(command) == "list" && c.expected.find("seal") != std::string::npos) continue;
      // The message about stubs vlpack ships does not contain the word seal, so the line above
      // misses it and it needs its own test. A new case that only check can find must contain one
      // of the two words, or be skipped here too.
      if (std::string(command) == "list" && c.expected.find("ships") != std::string::npos) continue;
      Result result = Vlpack(std::string(command) + " x.exe");
      EXPECT_EQ(result.code, 1) << c.name << " " << command;
      EXPECT_EQ(result.err.substr(0, c.expected.size()), c.expected) << c.name << " " << command;
    }
  }
}

// The earlier layout padded each stub with zeros to 39,936 bytes, where its
// archive starts; the headers end the image before that. Only zeros make
// that padding: anything else there is a stub of the wrong size.
TEST_F(VlpackTool, EarlierLayoutsPaddingIsTakenOnlyWhenItIsZeros) {
  const std::string old = ReadText(std::string(VL_SOURCE_DIR) + "/tests/fixtures/old-layout/Setup.exe");
  const uint32_t end = ImageLength(old);
  ASSERT_GT(end, 0u);
  // The image must end before 39,936, or there would be no padding and the offsets tried below
  // would hit something else.
  ASSERT_LT(end, 39936u);
  WriteText(dir_ / "old.exe", old);
  Result checked = Vlpack("check old.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  // These are the first and the last byte of the padding, so a scan that starts one byte late or
  // stops one byte early is caught.
  for (uint32_t at : {end, 39935u}) {
    std::string dirty = old;
    dirty[at] = 1;
    WriteText(dir_ / "dirty.exe", dirty);
    Result result = Vlpack("list dirty.exe");
    EXPECT_EQ(result.code, 1) << at;
    EXPECT_NE(result.err.find("vlpack: dirty.exe: the archive starts at offset 39,936, so the stub image "
                              "is 39,936 bytes, not " + Thousands(end) + "; setup looks for its first "
                              "entry at " + Thousands(end) + "\n"),
              std::string::npos)
        << at << ": " << result.err;
  }
}

// Each case damages b.bin's entry or the methods in the seal, then runs both check and extract on
// the result. The damaged entries are handed to SealedSetup, so the seal is made after the damage
// and the fault is left for the entry reader to find.
TEST_F(VlpackTool, DamagedOrHostileZstdEntriesAreRefused) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=2\r\n";
  const std::string text = RandomBytes(3000, 7), binary = RandomBytes(5000, 8);
  const std::vector<std::vector<uint8_t>> good = {
      Entry("Uninstal.inf", script, kMethodZstd), Entry("License.txt", kLicence),
      Entry("a.txt", text, kMethodZstd), Entry("b.bin", binary, kMethodZstd)};
  WriteText(dir_ / "good.exe", SealedSetup(stub, good, kSealMethodZstd));
  // The setup with b.bin's entry holding the stream given, for the
  // unpacked size given.
  auto withBin = [&](const std::vector<uint8_t>& stream, uint64_t unpacked) {
    EntryHeader header;
    header.name = "b.bin";
    header.method = kMethodZstd;
    // The unpacked size is passed apart from the stream, so a sound frame can be paired with a
    // wrong size. For example, 5001 is declared for a frame that records 5000.
    return SealedSetup(stub, {good[0], good[1], good[2], MakeEntry(header, unpacked, stream)},
                       kSealMethodZstd);
  };
  Result ok = Vlpack("check good.exe");
  ASSERT_EQ(ok.code, 0) << ok.err;

  const std::vector<uint8_t> frame =
      ZstdEncode(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), kZstdDefaultLevel);
  // The frame with its header changed: descriptor at 4, and 5000 bytes
  // take a 2-byte content size after it.
  ASSERT_EQ(frame[4], 0x64);  // 2-byte size, single segment, checksum
  std::vector<uint8_t> checksum = frame, dictionary = frame, window = frame;
  // The checksum is the last field of a frame, so this alters the stored value and leaves the
  // compressed data intact.
  checksum.back() ^= 0x01;
  dictionary[4] |= 0x01;  // a 1-byte dictionary ID
  // The ID byte has to be inserted as well as flagged. With the flag alone, the reader would take
  // the first content size byte for the ID and fail for some other reason.
  dictionary.insert(dictionary.begin() + 5, 0x07);
  // The descriptor goes from 0x64 to 0x44. The two top bits still ask for a 2-byte content size,
  // so the rest of the header reads as before.
  window[4] &= ~0x20;     // no single segment: a window descriptor follows
  // The upper five bits of this byte are an exponent counted from 1 KB, so 14 gives 2 to the power
  // 24, twice the 8 MB allowed.
  window.insert(window.begin() + 5, uint8_t(14 << 3));  // 16 MB
  std::vector<uint8_t> cut = frame;
  // This drops one byte of the checksum, so the blocks are whole and only the frame's end is
  // missing.
  cut.resize(cut.size() - 1);
  std::vector<uint8_t> trailing = frame;
  trailing.push_back(0);
  // A large file's stream with one packed size of its table off by one.
  const std::string large = RandomBytes(kZstdPiece + 10, 9);
  std::vector<uint8_t> table =
      ZstdEncode(reinterpret_cast<const uint8_t*>(large.data()), large.size(), 1);
  // The first packed size grows by one while the stream stays as it is, so the sizes now add up to
  // one byte more than there is.
  WriteLe32(table.data() + kZstdPieceTableHead, ReadLe32(table.data() + kZstdPieceTableHead) + 1);

  std::vector<std::vector<uint8_t>> wrongMagic = good;
  // The third letter of b.bin's magic changes, so VLZ becomes VLX. The entry's size and stream are
  // untouched.
  wrongMagic[3][2] = 'X';
  const std::string damaged = "vlpack: bad.exe: entry 4 (b.bin): its zstd stream is damaged: ";
  struct Case {
    const char* name;
    std::string image;
    // In the 9 MB case the frame holds just 5000 bytes, so the content size is wrong too.
    // Expecting the message about pieces fixes the order: the limit for a single frame is tested
    // before the sizes are compared.
    std::string expected;  // a line of check's report
  } cases[] = {
      {"a content checksum that does not match", withBin(checksum, 5000),
       damaged + "a frame's content checksum does not match its bytes"},
      {"no content checksum", withBin(LibraryFrame(binary, ZSTD_c_checksumFlag, 0), 5000),
       damaged + "a frame carries no content checksum"},
      {"no content size", withBin(LibraryFrame(binary, ZSTD_c_contentSizeFlag, 0), 5000),
       damaged + "a frame does not record its content size"},
      {"a content size other than the entry's", withBin(frame, 5001),
       damaged + "a frame records a content size other than its piece's"},
      {"a dictionary", withBin(dictionary, 5000),
       damaged + "a frame names a dictionary, which setup never has"},
      {"a window over 8 MB", withBin(window, 5000),
       damaged + "a frame asks for a window over 8 MB, more than setup allows"},
      {"a frame cut short", withBin(cut, 5000),
       damaged + "a frame runs past the end of its piece"},
      {"a byte after the frame", withBin(trailing, 5000),
       damaged + "bytes follow a frame inside its piece"},
      {"a piece table whose sizes do not fill the stream", withBin(table, large.size()),
       damaged + "its piece table's sizes do not fill the stream"},
      {"one frame for a file past 8 MB", withBin(frame, 9u << 20),
       damaged + "its stream is one frame for more than 8 MB, which setup takes only in pieces"},
      {"a magic of no method", SealedSetup(stub, wrongMagic, kSealMethodZstd),
       "vlpack: bad.exe: entry 4 (b.bin): starts with neither VL1 nor VLZ (nor VLB, VLL, VLC) of a "
       "method its seal names; the archive is damaged"},
      {"a method this tool does not know", SealedSetup(stub, good, kSealMethodZstd | 0x08),
       "vlpack: bad.exe: its seal names compression methods this vlpack does not know (methods "
       "field 00000009): a later vlpack made it"},
      // The earlier layout reads every entry as LZHUF, whatever its magic:
      // such a setup is never taken for zstd, and these streams fail there.
      {"VLZ entries behind a seal naming no method", SealedSetup(stub, good, 0),
       "vlpack: bad.exe: warning: entry 4 (b.bin): does not start with the entry magic VL1; setup "
       "reads it anyway, but the archive may be damaged"},
  };
  for (const Case& c : cases) {
    Result result = CheckImage(c.image);
    EXPECT_EQ(result.code, 1) << c.name;
    // A search is used because check may report further lines. The newline added here makes sure
    // the expected text runs to the end of its line.
    EXPECT_NE(result.err.find(c.expected + "\n"), std::string::npos) << c.name << ":\n" << result.err;
    if (std::string(c.name).find("naming no method") != std::string::npos) {
      // The word zstd must not appear anywhere in the report, which shows that the seal and not
      // the entries' magic chose the decoder.
      EXPECT_EQ(result.err.find("zstd"), std::string::npos) << c.name << ": " << result.err;
    }
    // extract writes nothing of a damaged entry.
    fs::remove_all(dir_ / "out");
    // This reads the bad.exe that CheckImage left behind. The folder is removed first, so a file
    // from an earlier case cannot be taken for this one's.
    Result extracted = Vlpack("extract -C out bad.exe");
    EXPECT_EQ(extracted.code, 1) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "b.bin")) << c.name;
  }
}

// Here a.bin and b.bin share one compressed block. The first entry carries the table and the
// frame, the second only its name and size. z.txt follows the block to show whether reading goes
// on after damage.
TEST_F(VlpackTool, DamagedBlocksAreRefusedAndNothingOfThemIsWrittenUnchecked) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=3\r\n";
  const std::string a = RandomBytes(3000, 31), b = RandomBytes(5000, 32);
  const std::vector<std::vector<uint8_t>> head = {Entry("Uninstal.inf", script, kMethodZstd),
                                                  Entry("License.txt", kLicence, kMethodZstd)};
  const std::vector<std::vector<uint8_t>> block = BlockEntries({{"a.bin", a}, {"b.bin", b}});
  const std::vector<uint8_t> last = Entry("z.txt", "last\n", kMethodZstd);
  // The script and the licence come first in each image, so the first file given is entry 3 in the
  // messages. By default the seal names both zstd and blocks, and one case leaves blocks out.
  auto setup = [&](std::vector<std::vector<uint8_t>> files, uint32_t sealed = kSealMethodZstd | kSealMethodBlocks) {
    std::vector<std::vector<uint8_t>> entries = head;
    entries.insert(entries.end(), files.begin(), files.end());
    return SealedSetup(stub, entries, sealed);
  };
  WriteText(dir_ / "good.exe", setup({block[0], block[1], last}));
  Result ok = Vlpack("check good.exe");
  ASSERT_EQ(ok.code, 0) << ok.err;

  // The stream starts after the first entry's unpacked-size field: the
  // table (magic, size, count, unpacked size, a check for each file),
  // then the frame.
  const size_t stream = kEntryFixedSize + 5;  // "a.bin"
  // Overwrites one 4-byte field of the table in a copy of the first entry. The fields are at 0
  // magic, 4 size, 8 count, 12 unpacked size, 16 the check of a.bin and 20 that of b.bin. Thus
  // edit(8, 4) claims four files where only three entries remain from a.bin on.
  auto edit = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> first = block[0];
    WriteLe32(first.data() + stream + at, value);
    return first;
  };
  auto flip = [&](std::vector<uint8_t> entry, size_t at) {
    entry[at] ^= 0x10;
    return entry;
  };
  // With 4999 for b.bin the files come to 3000 + 4999 = 7999 bytes, while the table still says
  // 8000.
  auto sized = [&](std::vector<uint8_t> entry, uint32_t unpacked) {
    WriteLe32(entry.data() + entry.size() - 4, unpacked);  // a VLC entry ends with it
    return entry;
  };
  // The real check is read back so that a case can flip one bit of it, which is certain to give a
  // wrong value.
  const uint32_t checkA = ReadLe32(block[0].data() + stream + 16);
  // In its case this entry comes after z.txt, with no block open for it to continue.
  const std::vector<uint8_t> orphan = block[1];
  // A continued entry takes its bytes from the block and must have no stream of its own. The three
  // bytes here only have to exist, as they are refused without being decoded.
  const std::vector<uint8_t> withStream = [&] {
    EntryHeader header;
    header.name = "b.bin";
    header.method = kMethodInBlock;
    return MakeEntry(header, b.size(), {1, 2, 3});
  }();
  const std::string damaged = "vlpack: bad.exe: entry 3 (a.bin): its zstd block is damaged: ";
  struct Case {
    const char* name;
    std::string image;
    std::string expected;         // a line of check's report
    bool table;                   // found before decoding: extract writes nothing
    // Files are checked one by one in block order. If the second check fails, a.bin has already
    // passed and is kept; if the first fails, b.bin is not written either, though its own check is
    // right.
    std::set<std::string> written;  // else: what extract writes of the block
  } cases[] = {
      {"a count past the entries", setup({edit(8, 4), block[1], last}),
       damaged + "its block table counts no files, more than 4,096, or more than the entries after it", true, {}},
      {"a count of none", setup({edit(8, 0), block[1], last}),
       damaged + "its block table counts no files, more than 4,096, or more than the entries after it", true, {}},
      {"a table size that does not fit the count", setup({edit(4, 12), block[1], last}),
       damaged + "its block table's size does not fit its count of files", true, {}},
      {"no table", setup({edit(0, 0x184D2A50), block[1], last}),
       damaged + "its stream does not start with a block table", true, {}},
      {"a block past 256 MB", setup({edit(12, (256u << 20) + 1), block[1], last}),
       damaged + "its block table gives a block over 256 MB, or more than its stream can hold", true, {}},
      {"sizes that do not add up", setup({block[0], sized(block[1], 4999), last}),
       damaged + "its files' sizes do not add up to the block's", true, {}},
      {"a further file missing", setup({block[0], last}),
       damaged + "a continued entry (VLC) stands where no block continues, or a block lacks one", true, {}},
      {"a continued entry outside a block", setup({last, orphan}),
       "vlpack: bad.exe: entry 4 (b.bin): its zstd block is damaged: a continued entry (VLC) stands "
       "where no block continues, or a block lacks one", true, {}},
      {"a continued entry with a stream", setup({block[0], withStream, last}),
       damaged + "a continued entry (VLC) stands where no block continues, or a block lacks one", true, {}},
      {"blocks behind a seal naming zstd alone", setup({block[0], block[1], last}, kSealMethodZstd),
       "vlpack: bad.exe: entry 3 (a.bin): starts with neither VL1 nor VLZ (nor VLB, VLL, VLC) of a "
       "method its seal names; the archive is damaged", true, {}},
      {"the first file's check", setup({edit(16, checkA ^ 1), block[1], last}),
       damaged + "a file's bytes do not match its check in the block table (block 1)", false, {}},
      {"the second file's check", setup({edit(20, ReadLe32(block[0].data() + stream + 20) ^ 1), block[1], last}),
       "vlpack: bad.exe: entry 4 (b.bin): its zstd block is damaged: a file's bytes do not match "
       "its check in the block table (block 1)", false, {"a.bin"}},
      // The library checks it before it hands out the last bytes.
      {"the frame's checksum", setup({flip(block[0], block[0].size() - 1), block[1], last}),
       "vlpack: bad.exe: entry 3 (a.bin): its zstd stream is damaged: a frame's content checksum "
       "does not match its bytes (block 1)", false, {}},
  };
  for (const Case& c : cases) {
    Result result = CheckImage(c.image);
    EXPECT_EQ(result.code, 1) << c.name;
    EXPECT_NE(result.err.find(c.expected + "\n"), std::string::npos) << c.name << ":\n" << result.err;
    fs::remove_all(dir_ / "out");
    Result extracted = Vlpack("extract -C out bad.exe");
    EXPECT_EQ(extracted.code, 1) << c.name;
    if (c.table) {
      // A fault in the table must stop extract before it creates even the output folder, so the
      // sound entries around the block are not written either. The comparisons below would have
      // nothing to read.
      EXPECT_FALSE(fs::exists(dir_ / "out")) << c.name << ":\n" << extracted.err;
      continue;
    }
    for (const auto& file : std::vector<std::pair<std::string, std::string>>{{"a.bin", a}, {"b.bin", b}}) {
      if (c.written.count(file.first)) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of random bytes.
        EXPECT_TRUE(ReadText(dir_ / "out" / file.first) == file.second) << c.name << ": " << file.first;
      } else {
        EXPECT_FALSE(fs::exists(dir_ / "out" / file.first)) << c.name << ": " << file.first;
      }
    }
    // z.txt is compressed on its own after the block, so it must still come out whole although
    // extract ends with an error.
    EXPECT_EQ(ReadText(dir_ / "out" / "z.txt"), "last\n") << c.name;
    // A file given up because its check failed must not leave a partial copy under another name.
    EXPECT_EQ(Leftovers(dir_ / "out"), std::vector<std::string>()) << c.name;
  }
}
