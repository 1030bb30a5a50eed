// vlpack list end to end, with the round trips through build, check and
// extract that read every entry back: large products, setups past 4 GiB,
// Zstandard entries and blocks, methods mixed in one setup.
#include "tests/unit/vlpack_tool_fixture.h"

TEST_F(VlpackTool, ListAndCheckReadEntriesPast4GiB) {
  // A sparse setup past 4 GiB: an entry of almost 4 GiB whose stream is a
  // hole of zeros, and after it, past 2^32, an entry with a real stream.
  // Offsets cut to 32 bits would find the stub there instead.
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=2\r\n";
  const std::string text = RandomBytes(3000, 9);
  const std::string front = Assemble(ReadText(dir_ / "stub.bin"),
                                     {Entry("Uninstal.inf", script), Entry("License.txt", kLicence)});
  EntryHeader header;
  header.name = "hole.bin";
  const uint64_t holeSize = 0xFFFFFF00u;
  const std::vector<uint8_t> hole =
      EntryHead(header, 1000, holeSize - kEntryFixedSize - header.name.size());
  ASSERT_FALSE(hole.empty());
  const std::vector<uint8_t> tail = Entry("tail.txt", text);
  const uint64_t tailAt = front.size() + holeSize;
  ASSERT_GT(tailAt, uint64_t(1) << 32);
  {
    std::ofstream out(dir_ / "big.exe", std::ios::binary);
    out.write(front.data(), front.size());
    out.write(reinterpret_cast<const char*>(hole.data()), hole.size());
    out.seekp(static_cast<std::streamoff>(tailAt));
    out.write(reinterpret_cast<const char*>(tail.data()), tail.size());
    ASSERT_TRUE(out.good());
  }
  const uint64_t fileSize = tailAt + tail.size();

  Result listed = Vlpack("list big.exe");
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  std::istringstream rows(listed.out);
  std::string row, tailRow, last;
  while (std::getline(rows, row)) {
    if (row.find("tail.txt") != std::string::npos) tailRow = row;
    last = row;
  }
  EXPECT_NE(tailRow.find(" 3000 "), std::string::npos) << listed.out;
  EXPECT_NE(last.find(Thousands(fileSize) + " bytes with the stub"), std::string::npos) << last;

  // The hole decodes to something, but not to a stream that ends with its
  // entry; the entry past 4 GiB decodes whole.
  Result checked = Vlpack("check big.exe");
  EXPECT_EQ(checked.code, 1);
  EXPECT_EQ(checked.err.rfind("vlpack: big.exe: entry 3 (hole.bin): its stream ", 0), 0u)
      << checked.err;
  EXPECT_EQ(std::count(checked.err.begin(), checked.err.end(), '\n'), 1) << checked.err;
}

// Far past the 159 lettered log keys: the numbered keys place files and
// give copy modes, and build, list, check and extract take the lot.
TEST_F(VlpackTool, ProductOf65000FilesPacksListsChecksAndExtracts) {
  const std::string script =
      "[Install]\r\nDefDir=C:\\Program Files\\Many\r\nAppName=Many\r\n"
      "[Links]\r\nlinka=d000\\f00000.txt\r\nlinkfilea=Many.LNK\r\n"
      "[Copymode]\r\nfilea=2\r\nfile\xff=3\r\nfile160=3\r\nfile65000=2\r\n"
      "[Files]\r\nfile200=d129\\f64999.txt\r\nfile160=D064\\F32000.TXT\r\n";
  fs::path product = Product({}, script);
  for (int i = 0; i < kManyFiles; ++i) {
    if (i % 500 == 0) fs::create_directories((product / "files" / ManyName(i, '/')).parent_path());
    std::ofstream(product / "files" / ManyName(i, '/'), std::ios::binary) << i << "\n";
  }

  Result built = Vlpack("build --stub stub.bin prod");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");
  EXPECT_EQ(built.out.rfind("prod/Setup.exe: 65000 files, ", 0), 0u) << built.out;

  // Sorted by name, but for the two the [Files] section places: entry
  // 162 (the 160th file) and entry 202 (the 200th).
  Result listed = Vlpack("list prod/Setup.exe");
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::vector<std::string> rows;
  std::istringstream lines(listed.out);
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 1u + 2 + kManyFiles + 1);
  struct Row {
    size_t entry;
    std::string name;
    const char* mode;
  } expected[] = {
      {3, ManyName(0, '\\'), "2 ask"},          {160, ManyName(157, '\\'), "1 overwrite"},
      {161, ManyName(158, '\\'), "3 keep"},     // file\xff, the last letter
      {162, ManyName(32000, '\\'), "3 keep"},   // file160
      {163, ManyName(159, '\\'), "1 overwrite"}, {202, ManyName(64999, '\\'), "1 overwrite"},
      {203, ManyName(198, '\\'), "1 overwrite"}, {65002, ManyName(64998, '\\'), "2 ask"},
  };
  for (const Row& r : expected) {
    const std::string& row = rows[r.entry];
    size_t index = 0;
    std::istringstream(row) >> index;
    EXPECT_EQ(index, r.entry) << row;
    EXPECT_NE(row.find("  " + r.name + " "), std::string::npos) << r.entry << ": " << row;
    EXPECT_EQ(row.substr(row.size() - std::strlen(r.mode)), r.mode) << row;
  }
  EXPECT_NE(rows.back().find("65002 entries, 65000 payload files"), std::string::npos);

  Result checked = Vlpack("check prod/Setup.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  EXPECT_EQ(checked.out.rfind("prod/Setup.exe: ok: 65000 payload files, ", 0), 0u) << checked.out;

  // Under 1 MB of data, but the files move a bar on a terminal.
  Result shown = Vlpack("-qfec \"'" + std::string(VLPACK_PATH) + "' check prod/Setup.exe\" /dev/null",
                        "", "script");
  ASSERT_EQ(shown.code, 0) << shown.out;
  std::set<int> percents;
  for (size_t at = shown.out.find('%'); at != std::string::npos; at = shown.out.find('%', at + 1)) {
    percents.insert(std::atoi(shown.out.substr(at - 3, 3).c_str()));
  }
  EXPECT_GT(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), 8);

  Result extracted = Vlpack("extract -C out prod/Setup.exe");
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out")) {
    if (entry.is_regular_file()) ++found;
  }
  EXPECT_EQ(found, 2u + kManyFiles);
  for (int i = 0; i < kManyFiles; ++i) {
    ASSERT_EQ(ReadText(dir_ / "out" / ManyName(i, '/')), std::to_string(i) + "\n") << i;
  }

  // Two names that differ only in case are found among them all.
  WriteText(product / "files" / "D129" / "F64999.TXT", "again");
  Result twice = Vlpack("build --stub stub.bin --output again.exe prod");
  EXPECT_EQ(twice.code, 1);
  EXPECT_NE(twice.err.find("(Windows ignores case); pack only one of them"), std::string::npos)
      << twice.err;
  EXPECT_EQ(std::count(twice.err.begin(), twice.err.end(), '\n'), 2) << twice.err;
}

TEST_F(VlpackTool, ZstdSetupsListCheckAndExtractByteForByte) {
  // The large file takes three 4 MB pieces, the last a short one.
  const std::string big = RandomBytes(2 * kZstdPiece + 123457, 2), program = RandomBytes(200000, 1);
  fs::path product = Product({{"Demo.exe", program},
                              {"big.bin", big},
                              {"empty.dat", ""},
                              {"Readme.txt", "read me\n"}});
  Result built = Vlpack("build --stub stub.bin --method zstd --level 1 prod");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");

  Result listed = Vlpack("list prod/Setup.exe");
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(ListedMethods(listed.out), std::vector<std::string>(6, "zstd")) << listed.out;
  Result checked = Vlpack("check prod/Setup.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  Result extracted = Vlpack("extract -C out prod/Setup.exe");
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  for (const char* name : {"Demo.exe", "big.bin", "empty.dat", "Readme.txt"}) {
    EXPECT_TRUE(ReadText(dir_ / "out" / name) == ReadText(product / "files" / name)) << name;
  }
  EXPECT_EQ(ReadText(dir_ / "out" / "License.txt"), kLicence);

  // What the file holds: VLZ entries of the level asked for, the large one
  // behind a piece table; a seal naming zstd, whose CRC an earlier stub,
  // comparing the plain CRC, finds wrong.
  const std::string setup = ReadText(product / "Setup.exe");
  SetupReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(product / "Setup.exe", &error)) << error;
  ArchiveScan scan = reader.Scan("Setup.exe");
  ASSERT_EQ(scan.entries.size(), 6u);
  EXPECT_EQ(scan.seal.methods, kSealMethodZstd);
  const std::string archive = setup.substr(scan.imageLength);
  const uint32_t plain = Crc32(0, reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  EXPECT_NE(scan.seal.archiveCrc, plain);
  EXPECT_EQ(scan.seal.archiveCrc, ~plain);
  for (const ArchiveEntry& entry : scan.entries) {
    EXPECT_EQ(setup.compare(size_t(entry.offset), 4, "VLZ\0", 4), 0) << entry.name;
    EXPECT_EQ(entry.method, kMethodZstd) << entry.name;
  }
  // Sorted ignoring case: big.bin, Demo.exe, empty.dat, Readme.txt.
  const std::string stream = StreamOf(setup, scan.entries[2]);
  ASSERT_EQ(scan.entries[2].name, "big.bin");
  EXPECT_EQ(ReadLe32(reinterpret_cast<const uint8_t*>(stream.data())), kZstdPieceTableMagic);
  EXPECT_EQ(ReadLe32(reinterpret_cast<const uint8_t*>(stream.data()) + 12), 3u);
  EXPECT_EQ(stream, Text(ZstdEncode(reinterpret_cast<const uint8_t*>(big.data()), big.size(), 1)));
  EXPECT_EQ(StreamOf(setup, scan.entries[3]),
            Text(ZstdEncode(reinterpret_cast<const uint8_t*>(program.data()), program.size(), 1)));

  // Without --level: level 19.
  ASSERT_EQ(Vlpack("build --stub stub.bin --method zstd --output default.exe prod").code, 0);
  const std::string byDefault = ReadText(dir_ / "default.exe");
  ASSERT_TRUE(reader.Open(dir_ / "default.exe", &error)) << error;
  scan = reader.Scan("default.exe");
  ASSERT_EQ(scan.entries.size(), 6u);
  EXPECT_EQ(StreamOf(byDefault, scan.entries[3]),
            Text(ZstdEncode(reinterpret_cast<const uint8_t*>(program.data()), program.size(), 19)));
  EXPECT_EQ(Vlpack("check default.exe").code, 0);
}

TEST_F(VlpackTool, MethodsMixInOneSetup) {
  fs::path product = Product(
      {{"Demo.exe", RandomBytes(30000, 3)}, {"a.txt", "text a\n"}, {"b.bin", RandomBytes(5000, 4)}});
  struct Case {
    const char* name;
    std::map<std::string, int> methods;  // by stored name; LZHUF when not named
    std::vector<std::string> listed;  // script, licence, a.txt, b.bin, Demo.exe
  } cases[] = {
      {"script zstd, licence LZHUF, files alternating",
       {{"Uninstal.inf", kMethodZstd}, {"a.txt", kMethodZstd}},
       {"zstd", "lzhuf", "zstd", "lzhuf", "lzhuf"}},
      {"licence and two files zstd",
       {{"License.txt", kMethodZstd}, {"b.bin", kMethodZstd}, {"Demo.exe", kMethodZstd}},
       {"lzhuf", "zstd", "lzhuf", "zstd", "zstd"}},
      {"LZHUF alone", {}, {"lzhuf", "lzhuf", "lzhuf", "lzhuf", "lzhuf"}},
  };
  for (const Case& c : cases) {
    BuildOptions options;
    options.stub = dir_ / "stub.bin";
    options.productDir = product;
    options.output = dir_ / "mixed.exe";
    options.zstdLevel = 3;
    options.methodOf = [&c](const std::string& name) {
      auto found = c.methods.find(name);
      return found == c.methods.end() ? kMethodLzhuf : found->second;
    };
    std::string error;
    ASSERT_TRUE(BuildSetup(options, &error)) << c.name << ": " << error;
    Result listed = Vlpack("list mixed.exe");
    EXPECT_EQ(ListedMethods(listed.out), c.listed) << c.name << "\n" << listed.out;
    Result checked = Vlpack("check mixed.exe");
    EXPECT_EQ(checked.code, 0) << c.name << ": " << checked.err;
    fs::remove_all(dir_ / "out");
    Result extracted = Vlpack("extract -C out mixed.exe");
    ASSERT_EQ(extracted.code, 0) << c.name << ": " << extracted.err;
    for (const char* name : {"Demo.exe", "a.txt", "b.bin"}) {
      EXPECT_TRUE(ReadText(dir_ / "out" / name) == ReadText(product / "files" / name))
          << c.name << ": " << name;
    }
    // The seal names zstd exactly when an entry uses it.
    SealRecord seal;
    const std::string setup = ReadText(dir_ / "mixed.exe");
    ASSERT_TRUE(ReadSeal(reinterpret_cast<const uint8_t*>(setup.data()), ImageLength(setup), &seal));
    EXPECT_EQ(seal.methods, c.methods.empty() ? 0u : kSealMethodZstd) << c.name;
    if (c.methods.empty()) {
      ASSERT_EQ(Vlpack("build --stub stub.bin --method lzhuf --output plain.exe prod").code, 0);
      EXPECT_TRUE(ReadText(dir_ / "plain.exe") == setup) << c.name;
    }
  }
}

TEST_F(VlpackTool, BlockSetupsListCheckAndExtractByteForByte) {
  // With 1 MB blocks: a.bin and b.txt share a block, c.bin (past 1 MB)
  // stays a zstd entry of its own, d.txt, e.bin and empty.dat (in payload
  // order) fill the next block, and f.bin, which would pass it, begins
  // the third.
  const std::string a = RandomBytes(600000, 21), text(300000, 't'), c = RandomBytes(1500000, 22),
                    d = "d\n" + text.substr(0, 1000), e = RandomBytes(900000, 23),
                    f = RandomBytes(200000, 24);
  fs::path product = Product({{"a.bin", a}, {"b.txt", text}, {"c.bin", c}, {"d.txt", d},
                              {"empty.dat", ""}, {"e.bin", e}, {"f.bin", f}},
                             "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\n");
  std::string error;
  ASSERT_TRUE(SetModifiedUtc(product / "files" / "d.txt", Utc(2021, 5, 6, 7, 8, 10), &error)) << error;
  fs::permissions(product / "files" / "e.bin", fs::perms::owner_write | fs::perms::group_write |
                  fs::perms::others_write, fs::perm_options::remove);
  // Both block methods lay their blocks out alike.
  const struct {
    const char* name;
    int method;
    char magic;  // the third letter of a block's first file's magic
    uint32_t seal;
  } kinds[] = {
      {"zstd-blocks", kMethodBlock, 'B', kSealMethodZstd | kSealMethodBlocks},
      {"lzma-blocks", kMethodLzmaBlock, 'L', kSealMethodZstd | kSealMethodLzmaBlocks},
  };
  for (const auto& kind : kinds) {
  SCOPED_TRACE(kind.name);
  Result built = Vlpack(std::string("build --stub stub.bin --method ") + kind.name +
                        " --level 3 --block-size 1M prod");
  ASSERT_EQ(built.code, 0) << built.err;

  Result listed = Vlpack("list prod/Setup.exe");
  ASSERT_EQ(listed.code, 0) << listed.err;
  const std::string m = kind.name;
  EXPECT_EQ(ListedMethods(listed.out),
            (std::vector<std::string>{"zstd", "zstd", m, m, "zstd", m, m, m, m}))
      << listed.out;
  EXPECT_EQ(ListedBlocks(listed.out),
            (std::vector<std::string>{"-", "-", "1", "1", "-", "2", "2", "2", "3"}))
      << listed.out;
  Result checked = Vlpack("check prod/Setup.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  const std::string out = std::string("out-") + kind.name;
  Result extracted = Vlpack("extract -C " + out + " prod/Setup.exe");
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  for (const char* name : {"a.bin", "b.txt", "c.bin", "d.txt", "empty.dat", "e.bin", "f.bin"}) {
    EXPECT_TRUE(ReadText(dir_ / out / name) == ReadText(product / "files" / name)) << name;
  }
  EXPECT_EQ(ModifiedUtc(dir_ / out / "d.txt"), Utc(2021, 5, 6, 7, 8, 10));
  EXPECT_FALSE(Writable(dir_ / out / "e.bin"));
  EXPECT_TRUE(Writable(dir_ / out / "d.txt"));

  // The file: the script and licence VLZ, each block a VLB entry holding
  // exactly the stream ZstdEncodeBlock makes of its files, then a VLC
  // entry with no stream for each further file; the seal names both.
  const std::string setup = ReadText(product / "Setup.exe");
  SetupReader reader;
  ASSERT_TRUE(reader.Open(product / "Setup.exe", &error)) << error;
  ArchiveScan scan = reader.Scan("Setup.exe");
  ASSERT_EQ(scan.entries.size(), 9u);
  EXPECT_EQ(scan.seal.methods, kind.seal);
  const char magics[] = {'Z', 'Z', kind.magic, 'C', 'Z', kind.magic, 'C', 'C', kind.magic};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(setup.compare(size_t(scan.entries[i].offset), 4, std::string("VL") + magics[i] + '\0'), 0) << i;
    if (magics[i] == 'C') {
      EXPECT_EQ(scan.entries[i].streamSize, 0u) << i;
    }
  }
  auto block = [&](const std::vector<std::string>& files) {
    std::vector<BlockFile> parts;
    for (const std::string& file : files) {
      parts.push_back({reinterpret_cast<const uint8_t*>(file.data()), file.size()});
    }
    return Text(kind.method == kMethodLzmaBlock ? LzmaEncodeBlock(parts) : ZstdEncodeBlock(parts, 3));
  };
  EXPECT_TRUE(StreamOf(setup, scan.entries[2]) == block({a, text}));
  EXPECT_TRUE(StreamOf(setup, scan.entries[5]) == block({d, e, ""}));
  EXPECT_TRUE(StreamOf(setup, scan.entries[8]) == block({f}));
  EXPECT_TRUE(StreamOf(setup, scan.entries[4]) ==
              Text(ZstdEncode(reinterpret_cast<const uint8_t*>(c.data()), c.size(), 3)));

  // The same bytes from the library call on one thread and on three.
  for (unsigned threads : {1u, 3u}) {
    BuildOptions options;
    options.stub = dir_ / "stub.bin";
    options.productDir = product;
    options.output = dir_ / "threads.exe";
    options.method = kind.method;
    options.zstdLevel = 3;
    options.blockSize = 1 << 20;
    options.threads = threads;
    ASSERT_TRUE(BuildSetup(options, &error)) << error;
    EXPECT_TRUE(ReadText(dir_ / "threads.exe") == setup) << threads << " threads";
  }
  }
}
