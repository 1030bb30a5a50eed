// vlpack extract end to end: names that would leave the folder, and
// nothing damaged, partial or already there overwritten.
#include "tests/unit/vlpack_tool_fixture.h"

TEST_F(VlpackTool, ExtractRefusesNamesThatLeaveTheFolder) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=3\r\n";
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"..\\outside.txt", "it climbs out of the folder with \"..\""},
      {"sub\\..\\..\\outside.txt", "it climbs out of the folder with \"..\""},
      {"\\abs.txt", "it is an absolute path"},
      {"/abs.txt", "it is an absolute path"},
      {"C:\\abs.txt", "it names a drive"},
      {"FINE.TXT", "it has the name of entry 3 and would replace it"},
  };
  for (const Case& c : cases) {
    WriteText(dir_ / "evil.exe",
              Assemble(stub, {Entry("Uninstal.inf", script), Entry("License.txt", kLicence),
                              Entry("fine.txt", "fine"), Entry(c.name, "evil"), Entry("last.txt", "x")}));
    Result result = Vlpack("extract -C out/in evil.exe");
    EXPECT_EQ(result.code, 1) << c.name;
    EXPECT_EQ(result.err, "vlpack: evil.exe: entry 4 (" + std::string(c.name) + "): refused, " +
                              c.reason + "\nvlpack: evil.exe: nothing extracted\n");
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "outside.txt")) << c.name;
  }

  // The script and licence need no stored name: setup ignores it.
  WriteText(dir_ / "plain.exe",
            Assemble(stub, {Entry("", "[Install]\r\nFileNum=1\r\n"), Entry("", kLicence),
                            Entry("fine.txt", "fine")}));
  Result plain = Vlpack("extract -C plain plain.exe");
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(ReadText(dir_ / "plain" / "License.txt"), kLicence);
  EXPECT_EQ(ReadText(dir_ / "plain" / "Uninstal.inf"), "[Install]\r\nFileNum=1\r\n");

  // A link inside the folder that leads out is not followed.
  fs::create_directories(dir_ / "out" / "in");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out" / "in" / "sub");
  WriteText(dir_ / "evil.exe",
            Assemble(stub, {Entry("Uninstal.inf", "[Install]\r\nFileNum=1\r\n"),
                            Entry("License.txt", kLicence), Entry("sub\\x.txt", "x")}));
  Result result = Vlpack("extract -C out/in evil.exe");
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("x.txt: refused: a link on its path leads outside"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "x.txt"));
}

TEST_F(VlpackTool, ExtractKeepsWhatIsThereAndWritesNoDamagedOrPartialFile) {
  // LZHUF: a setup without a seal (below) is read as one.
  Product({{"Demo.exe", RandomBytes(300000, 4)}, {"Readme.txt", "read me"}});
  ASSERT_EQ(Vlpack("build --stub stub.bin --method lzhuf prod").code, 0);
  ASSERT_EQ(Vlpack("extract -C out prod/Setup.exe").code, 0);

  // Existing files are kept unless --force.
  WriteText(dir_ / "out" / "Readme.txt", "my own notes");
  Result again = Vlpack("extract -C out prod/Setup.exe");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "vlpack: out/Uninstal.inf: exists already; give --force to replace it\n"
                       "vlpack: prod/Setup.exe: nothing extracted\n");
  EXPECT_EQ(ReadText(dir_ / "out" / "Readme.txt"), "my own notes");
  Result forced = Vlpack("extract --force -C out prod/Setup.exe");
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(ReadText(dir_ / "out" / "Readme.txt"), "read me");

  // A failed write (here the file size limit; a full disk fails alike)
  // names the file and leaves no part of it.
  Result full = Vlpack("extract -C small prod/Setup.exe", "trap '' XFSZ; ulimit -f 64;");
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.err, "vlpack: small/Demo.exe: cannot write: File too large\n");
  EXPECT_FALSE(fs::exists(dir_ / "small" / "Demo.exe"));
  EXPECT_EQ(ReadText(dir_ / "small" / "Readme.txt"), "read me");
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>());

  // A damaged entry writes nothing of itself.
  SetupReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir_ / "prod" / "Setup.exe", &error));
  ArchiveScan scan = reader.Scan("Setup.exe");
  ASSERT_EQ(scan.entries.size(), 4u);
  std::string image = ReadText(dir_ / "prod" / "Setup.exe");
  image[scan.entries[2].offset + 5000] ^= 0x5A;
  // The seal would refuse the whole setup; without it (a setup built before
  // seals) the entry's own stream shows the damage.
  WriteText(dir_ / "bad.exe", image);
  Result sealed = Vlpack("extract -C bad bad.exe");
  EXPECT_EQ(sealed.code, 1);
  EXPECT_EQ(sealed.err.rfind("vlpack: bad.exe: the archive does not match its seal", 0), 0u) << sealed.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad"));
  const int32_t seal = FindSeal(reinterpret_cast<const uint8_t*>(image.data()), ImageLength(image));
  ASSERT_GE(seal, 0);
  image.replace(seal + kSealLengthOffset, 12, std::string(12, '\0'));
  WriteText(dir_ / "bad.exe", image);
  Result damaged = Vlpack("extract -C bad bad.exe");
  EXPECT_EQ(damaged.code, 1);
  EXPECT_EQ(damaged.err.rfind("vlpack: bad.exe: entry 3 (Demo.exe): not extracted, its stream ", 0), 0u)
      << damaged.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad" / "Demo.exe"));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>());
}
