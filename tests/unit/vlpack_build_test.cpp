// vlpack build end to end, run as a program the way a maker runs it:
// product folders packed into setups, bad folders and inputs refused, the
// stubs it takes, the standalone LZHUF files and the command line's ways.
#include "tests/unit/vlpack_tool_fixture.h"

TEST_F(VlpackTool, BuildListExtractRestoresBytesNamesTimesAndAttributes) {
  const std::string program = RandomBytes(200000, 1);
  fs::path product = Product({{"Demo.exe", program},
                              {"Help/Demo.hlp", "help text\n"},
                              {"Readme.txt", "read me\n"},
                              {"empty.dat", ""},
                              {"Read Me First.txt", "first\n"}});
  fs::path files = product / "files";
  std::string error;
  struct Stamp {
    const char* name;
    int64_t utc;
    const char* stored;
  } stamps[] = {
      {"Demo.exe", Utc(2021, 7, 4, 12, 0, 1), "2021-07-04 06:00:00"},
      {"Help/Demo.hlp", Utc(2023, 12, 31, 23, 59, 58), "2023-12-31 17:59:58"},
      {"Readme.txt", Utc(2000, 3, 1, 3, 15, 0), "2000-02-29 21:15:00"},
      {"empty.dat", Utc(2000, 1, 1, 0, 0, 0), "1999-12-31 18:00:00"},
      {"Read Me First.txt", Utc(2010, 5, 5, 5, 5, 5), "2010-05-04 23:05:04"},
  };
  for (const Stamp& s : stamps) ASSERT_TRUE(SetModifiedUtc(files / s.name, s.utc, &error)) << error;
  fs::permissions(files / "Readme.txt", fs::perms::owner_read | fs::perms::group_read);

  Result built = Vlpack("build --stub stub.bin prod");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "vlpack: prod/files/Readme.txt: warning: is read-only; setup installs it "
                       "read-only, and the uninstaller cannot delete it then\n");
  EXPECT_EQ(built.out.rfind("prod/Setup.exe: 5 files, 200,", 0), 0u) << built.out;

  // Sorted by stored name ignoring case; copy modes filea to filec.
  Result listed = Vlpack("list prod/Setup.exe");
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::istringstream rows(listed.out);
  std::string header, row;
  std::getline(rows, header);
  EXPECT_NE(header.find("Name"), std::string::npos);
  struct Row {
    const char* name;
    const char* stored;
    const char* attributes;
    const char* mode;
  } expected[] = {
      {"Uninstal.inf", nullptr, "A ", "script"},
      {"License.txt", nullptr, "A ", "licence"},
      {"Demo.exe", "2021-07-04 06:00:00", "A ", "1 overwrite"},
      {"empty.dat", "1999-12-31 18:00:00", "A ", "2 ask"},
      {"Help\\Demo.hlp", "2023-12-31 17:59:58", "A ", "3 keep"},
      {"Read Me First.txt", "2010-05-04 23:05:04", "A ", "1 overwrite"},
      {"Readme.txt", "2000-02-29 21:15:00", "RA", "1 overwrite"},
  };
  for (const Row& r : expected) {
    ASSERT_TRUE(std::getline(rows, row));
    EXPECT_NE(row.find(std::string("  ") + r.name + " "), std::string::npos) << row;
    if (r.stored) {
      EXPECT_NE(row.find(std::string(r.stored) + "  " + r.attributes), std::string::npos) << row;
    }
    EXPECT_EQ(row.substr(row.size() - std::string(r.mode).size()), r.mode) << row;
  }
  ASSERT_TRUE(std::getline(rows, row));
  EXPECT_NE(row.find("7 entries, 5 payload files"), std::string::npos) << row;

  EXPECT_EQ(Vlpack("check prod/Setup.exe").code, 0);

  Result extracted = Vlpack("extract -C out prod/Setup.exe");
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  const fs::path out = dir_ / "out";
  std::string script = kScript;
  EXPECT_EQ(ReadText(out / "Uninstal.inf"),
            script.replace(script.find("VerNum=1.0\r\n") + 12, 0, "FileNum=5\r\n"));
  EXPECT_EQ(ReadText(out / "License.txt"), kLicence);
  for (const Stamp& s : stamps) {
    EXPECT_EQ(ReadText(out / s.name), ReadText(files / s.name)) << s.name;
    // Two-second resolution: an odd second is dropped.
    EXPECT_EQ(ModifiedUtc(out / s.name), s.utc & ~int64_t(1)) << s.name;
    EXPECT_EQ(Writable(out / s.name), std::string(s.name) != "Readme.txt") << s.name;
  }
  EXPECT_TRUE(Writable(out / "Uninstal.inf"));
}

// Setup writes the uninstall log into the script and the uninstaller
// deletes both: read-only sources must not make them read-only entries,
// nor draw the read-only warning that payload files get.
TEST_F(VlpackTool, ReadOnlyScriptAndLicenceAreStoredWritable) {
  fs::path product = Product({{"Demo.exe", "program"}, {"b.txt", "b"}, {"c.txt", "c"}});
  for (const char* input : {"setup.inf", "License.txt"}) {
    fs::permissions(product / input, fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
    ASSERT_FALSE(Writable(product / input)) << input;
  }
  Result built = Vlpack("build --stub stub.bin prod");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");

  SetupReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(product / "Setup.exe", &error)) << error;
  ArchiveScan scan = reader.Scan("Setup.exe");
  ASSERT_EQ(scan.entries.size(), 5u);
  EXPECT_EQ(scan.entries[0].attributes, kStoredArchive) << "script";
  EXPECT_EQ(scan.entries[1].attributes, kStoredArchive) << "licence";
}

TEST_F(VlpackTool, PayloadOrderFollowsFilesSectionOrCommandLine) {
  std::string script = kScript;
  script.erase(script.find("[Links]"), script.find("[Copymode]") - script.find("[Links]"));
  Product({{"a.txt", "a"}, {"B.txt", "b"}, {"c.txt", "c"}, {"d/e.txt", "e"}},
          script + "\r\n[Files]\r\nfilea=d\\e.txt\r\nfilec=A.TXT\r\n");
  Result built = Vlpack("build --stub stub.bin prod");
  ASSERT_EQ(built.code, 0) << built.err;
  Result listed = Vlpack("list prod/Setup.exe");
  std::vector<std::string> names;
  std::istringstream rows(listed.out);
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    std::istringstream fields(row);
    std::string index, name;
    fields >> index >> name;
    names.push_back(name);
  }
  names.pop_back();  // the total line
  EXPECT_EQ(names, (std::vector<std::string>{"Uninstal.inf", "License.txt", "d\\e.txt", "B.txt",
                                             "a.txt", "c.txt"}));

  // Named files keep the command line's order; the folder adds its files sorted.
  Result named = Vlpack("build --stub stub.bin --script prod/setup.inf --license prod/License.txt "
                        "--output named.exe --root prod/files c.txt d a.txt");
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(named.err, "vlpack: prod/setup.inf: warning: [Files]: ignored when the files are named "
                       "on the command line; their order there is the payload order\n");
  SetupReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir_ / "named.exe", &error));
  ArchiveScan scan = reader.Scan("named.exe");
  ASSERT_EQ(scan.entries.size(), 5u);
  EXPECT_EQ(scan.entries[2].name, "c.txt");
  EXPECT_EQ(scan.entries[3].name, "d\\e.txt");
  EXPECT_EQ(scan.entries[4].name, "a.txt");
}

TEST_F(VlpackTool, BadProductFoldersAreRefusedWithOneLineEach) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& product);
    const char* arguments;
    const char* expected;  // what build prints on stderr before "not written"
  } cases[] = {
      {"no script", [](const fs::path& p) { fs::remove(p / "setup.inf"); }, "",
       "vlpack: prod: no setup.inf; write the setup script there (vlpack build --help shows an example)\n"},
      {"no licence", [](const fs::path& p) { fs::remove(p / "License.txt"); }, "",
       "vlpack: prod: no License.txt; put the licence text the user must accept there\n"},
      {"no files folder", [](const fs::path& p) { fs::remove_all(p / "files"); }, "",
       "vlpack: prod: no files folder; put the product's files in prod/files\n"},
      {"script name among the files", [](const fs::path& p) { WriteText(p / "files/UNINSTAL.INF", "x"); }, "",
       "vlpack: prod/files/UNINSTAL.INF: \"UNINSTAL.INF\" is the name setup gives the script in the "
       "install directory, where the uninstaller reads it; rename the file\n"},
      {"names that differ in case", [](const fs::path& p) { WriteText(p / "files/demo.EXE", "x"); }, "",
       "vlpack: prod/files/demo.EXE: is stored as \"demo.EXE\", like prod/files/Demo.exe (Windows "
       "ignores case); pack only one of them\n"},
      {"a character Windows refuses", [](const fs::path& p) { WriteText(p / "files/why?.txt", "x"); }, "",
       "vlpack: prod/files/why?.txt: cannot be stored as \"why?.txt\": it holds the character ?, which "
       "Windows does not allow in file names; rename it\n"},
      {"a device name", [](const fs::path& p) { WriteText(p / "files/aux.h", "x"); }, "",
       "vlpack: prod/files/aux.h: cannot be stored as \"aux.h\": \"aux.h\" is a device name on "
       "Windows; rename it\n"},
      {"[Files] names a missing file",
       [](const fs::path& p) { WriteText(p / "setup.inf", std::string(kScript) + "[Files]\r\nfilea=Gone.exe\r\n"); }, "",
       "vlpack: prod/setup.inf: [Files] filea: \"Gone.exe\" is not one of the payload files; correct the name\n"},
      {"[Files] key setup never forms",
       [](const fs::path& p) { WriteText(p / "setup.inf", std::string(kScript) + "[Files]\r\nfile159=Help.txt\r\n"); }, "",
       "vlpack: prod/setup.inf: [Files] file159: not a file key (filea, fileb, ..., file160, ...); rename it\n"},
      {"[Files] key past the files",
       [](const fs::path& p) { WriteText(p / "setup.inf", std::string(kScript) + "[Files]\r\nfile160=Help.txt\r\n"); }, "",
       "vlpack: prod/setup.inf: [Files] file160: past the last payload file (3 files, filea to filec); "
       "use a key within them\n"},
      {"script problem",
       [](const fs::path& p) {
         std::string script = kScript;
         WriteText(p / "setup.inf", script.replace(script.find("\\Demo"), 5, "\\Demo\\"));
       },
       "",
       "vlpack: prod/setup.inf: [Install] DefDir: ends with a backslash; remove it (setup appends \\ "
       "and each file name)\n"},
      {"stub of the wrong size", [](const fs::path&) {}, "--stub prod/License.txt",
       "vlpack: prod/License.txt: is 38 bytes, not a stub image: it does not start with MZ\n"},
      {"output inside the files folder", [](const fs::path&) {}, "--output prod/files/Setup.exe",
       "vlpack: prod/files/Setup.exe: lies inside the files folder, so the next build would pack it; "
       "write it elsewhere\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "prod");
    fs::path product = Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {"Help.txt", "help"}});
    c.damage(product);
    std::string arguments = std::string("build ") +
                            (std::string(c.arguments).find("--stub") == 0 ? "" : "--stub stub.bin ") +
                            c.arguments + " prod";
    Result result = Vlpack(arguments);
    EXPECT_EQ(result.code, 1) << c.name;
    std::string output = std::string(c.arguments).find("--output") == 0 ? "prod/files/Setup.exe"
                                                                         : "prod/Setup.exe";
    if (*c.expected) {
      EXPECT_EQ(result.err, c.expected + ("vlpack: " + output + ": not written\n")) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir_ / output)) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / (output + ".vlpack-tmp"))) << c.name;
  }
}

TEST_F(VlpackTool, BuildSetupLibraryCallMatchesTheTool) {
  fs::path product = Product({{"Demo.exe", "program"}});
  BuildOptions options;
  options.stub = dir_ / "stub.bin";
  options.script = product / "setup.inf";
  options.scriptText = "[Install]\r\nAppName=Other\r\nDefDir=D:\\Other\r\n";
  options.license = product / "License.txt";
  options.output = dir_ / "api.exe";
  options.root = product / "files";
  options.files = {product / "files" / "Demo.exe"};
  std::string error;
  ASSERT_TRUE(BuildSetup(options, &error)) << error;
  Result listed = Vlpack("list api.exe");
  EXPECT_NE(listed.out.find("  Demo.exe "), std::string::npos) << listed.out;
  Result extracted = Vlpack("extract -C out api.exe");
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_EQ(ReadText(dir_ / "out" / "Uninstal.inf"),
            "[Install]\r\nAppName=Other\r\nDefDir=D:\\Other\r\nFileNum=1\r\n");

  options.scriptText = "[Install]\r\nAppName=Other\r\n";
  options.output = dir_ / "refused.exe";
  EXPECT_FALSE(BuildSetup(options, &error));
  EXPECT_EQ(error, (product / "setup.inf").string() +
                       ": [Install] DefDir: missing or empty; give the default install directory, "
                       "e.g. C:\\Program Files\\Other");
  EXPECT_FALSE(fs::exists(options.output));
}

// Scope=user rewrites the manifest's level in the stub, in place, and seals
// over that; without the key or with Scope=machine the stub keeps every
// byte but its seal record. check holds the manifest to the script.
TEST_F(VlpackTool, ScopeUserRewritesOnlyTheManifestLevel) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const size_t record = stub.find("VLSEAL");
  ASSERT_NE(record, std::string::npos);
  const std::string admin = "level=\"requireAdministrator\"";
  const size_t level = stub.find(admin);
  ASSERT_NE(level, std::string::npos);
  const struct {
    const char* scope;
    bool perUser;
  } cases[] = {{"", false}, {"Scope=machine\r\n", false}, {"scope=USER\r\n", true}};
  for (const auto& c : cases) {
    std::string script = kScript;
    script.insert(script.find("DefDir"), c.scope);
    fs::remove_all(dir_ / "prod");
    Product({{"Demo.exe", "program"}}, script);
    Result built = Vlpack("build --stub stub.bin --output out.exe prod");
    ASSERT_EQ(built.code, 0) << c.scope << built.err;
    std::string image = ReadText(dir_ / "out.exe").substr(0, stub.size());
    image.replace(record, kSealRecordSize, stub, record, kSealRecordSize);
    std::string expected = stub;
    if (c.perUser) expected.replace(level, admin.size(), "level=\"asInvoker\"           ");
    EXPECT_TRUE(image == expected) << c.scope;
    Result checked = Vlpack("check out.exe");
    EXPECT_EQ(checked.code, 0) << c.scope << checked.err;

    // The same archive after the other kind of stub: check says so.
    std::string setup = ReadText(dir_ / "out.exe");
    const std::string from = c.perUser ? "level=\"asInvoker\"           " : admin;
    const std::string to = c.perUser ? admin : "level=\"asInvoker\"           ";
    setup.replace(setup.find(from), from.size(), to);
    Result mismatched = CheckImage(setup);
    EXPECT_EQ(mismatched.code, 1) << c.scope;
    EXPECT_NE(mismatched.err.find(c.perUser ? "the script says Scope=user, but the stub's manifest"
                                            : "the stub's manifest runs setup without an "
                                              "administrator"),
              std::string::npos)
        << mismatched.err;
  }

  // A stub whose manifest vlpack cannot rewrite is refused for Scope=user.
  std::string foreign = stub;
  foreign.replace(level, admin.size(), "level=\"highestAvailable\"    ");
  WriteText(dir_ / "foreign.bin", foreign);
  std::string script = kScript;
  script.insert(script.find("DefDir"), "Scope=user\r\n");
  fs::remove_all(dir_ / "prod");
  Product({{"Demo.exe", "program"}}, script);
  Result refused = Vlpack("build --stub foreign.bin --output refused.exe prod");
  EXPECT_EQ(refused.code, 1);
  // After the warnings about the [Copymode] keys the one file leaves unused.
  const std::string expected =
      "vlpack: foreign.bin: its manifest does not ask for an administrator in the form vlpack "
      "rewrites, so a per-user setup (Scope=user) cannot be made of it; use the stub shipped "
      "with vlpack\nvlpack: refused.exe: not written\n";
  ASSERT_GE(refused.err.size(), expected.size()) << refused.err;
  EXPECT_EQ(refused.err.substr(refused.err.size() - expected.size()), expected);
  EXPECT_FALSE(fs::exists(dir_ / "refused.exe"));
}

TEST_F(VlpackTool, StandaloneFilesMatchTheReferenceVectors) {
  for (const char* name : {"empty.bin", "one.bin", "spaces.txt", "run.bin", "4095.bin", "gpl3.txt",
                           "pe1m.bin"}) {
    const fs::path vector = fs::path(LZHUF_VECTORS_DIR) / name;
    const std::string original = ReadText(vector);
    Result decoded = Vlpack("decode '" + vector.string() + ".lzh' ref.out");
    ASSERT_EQ(decoded.code, 0) << name << decoded.err;
    EXPECT_EQ(ReadText(dir_ / "ref.out"), original) << name;

    Result encoded = Vlpack("encode '" + vector.string() + "' mine.lzh");
    ASSERT_EQ(encoded.code, 0) << name << encoded.err;
    const std::string mine = ReadText(dir_ / "mine.lzh");
    EXPECT_EQ(mine.substr(0, 4), ReadText(vector.string() + ".lzh").substr(0, 4)) << name;
    ASSERT_EQ(Vlpack("decode mine.lzh mine.out").code, 0) << name;
    EXPECT_EQ(ReadText(dir_ / "mine.out"), original) << name;
  }
  ASSERT_EQ(Vlpack("encode --best '" + std::string(LZHUF_VECTORS_DIR) + "/gpl3.txt' best.lzh").code, 0);
  ASSERT_EQ(Vlpack("decode best.lzh best.out").code, 0);
  EXPECT_EQ(ReadText(dir_ / "best.out"), ReadText(fs::path(LZHUF_VECTORS_DIR) / "gpl3.txt"));

  // A damaged file is reported and nothing is written.
  const std::string whole = ReadText(fs::path(LZHUF_VECTORS_DIR) / "gpl3.txt.lzh");
  WriteText(dir_ / "cut.lzh", whole.substr(0, whole.size() / 2));
  Result cut = Vlpack("decode cut.lzh cut.out");
  EXPECT_EQ(cut.code, 1);
  EXPECT_EQ(cut.err, "vlpack: cut.lzh: damaged: its stream needs bytes past the end of the file; "
                     "nothing written\n");
  EXPECT_FALSE(fs::exists(dir_ / "cut.out"));
}

TEST_F(VlpackTool, CommandLineConventions) {
  for (const char* command : {"build", "list", "extract", "check", "encode", "decode", "stub"}) {
    Result help = Vlpack(std::string(command) + " --help");
    EXPECT_EQ(help.code, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("Usage: vlpack ") + command, 0), 0u) << command;
  }
  EXPECT_EQ(Vlpack("--help").code, 0);
  Result version = Vlpack("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("vlpack ", 0), 0u);

  struct Case {
    const char* arguments;
    int code;
    const char* err;
  } cases[] = {
      {"", 2, "vlpack: no command (see vlpack --help)\n"},
      {"pack x", 2, "vlpack: unknown command pack (see vlpack --help)\n"},
      {"list", 2, "vlpack: list: expects one setup program (see vlpack list --help)\n"},
      {"stub a b", 2, "vlpack: stub: expects one stub image (see vlpack stub --help)\n"},
      {"list --all x", 2, "vlpack: list: unknown option --all (see vlpack list --help)\n"},
      {"extract -C", 2, "vlpack: extract: -C needs a value\n"},
      {"build --script s.inf prod", 2,
       "vlpack: build: the named-files form needs --script, --license and --output (see vlpack "
       "build --help)\n"},
      {"list missing.exe", 1, "vlpack: missing.exe: cannot open: No such file or directory\n"},
      {"check stub.bin", 1, "vlpack: stub.bin: holds no archive: nothing follows the stub image\n"},
  };
  for (const Case& c : cases) {
    Result result = Vlpack(c.arguments);
    EXPECT_EQ(result.code, c.code) << c.arguments;
    EXPECT_EQ(result.err, c.err) << c.arguments;
  }
}

TEST_F(VlpackTool, InputsThatCannotBeReadFailTheBuildNamingThem) {
  // Tests run as root, which reads every folder: the unreadable folder is
  // read by an ordinary user (nobody) through setpriv, the output going to a
  // folder that user may write.
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  struct Case {
    const char* name;
    void (*damage)(const fs::path& files);
    std::string prefix;
    const char* expected;
  } cases[] = {
      {"a link that points nowhere",
       [](const fs::path& f) { fs::create_symlink(f / "gone.dll", f / "Help" / "link.dll"); }, "",
       "vlpack: prod/files/Help/link.dll: a link that points nowhere; remove it or fix it\n"},
      {"a pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0644), 0); }, "",
       "vlpack: prod/files/pipe: not a regular file; remove it from the folder\n"},
      {"a folder that cannot be read",
       [](const fs::path& f) { fs::permissions(f / "Help", fs::perms::none); }, asUser,
       "vlpack: prod/files/Help: cannot read the folder: Permission denied\n"},
      {"a file that cannot be read",
       [](const fs::path& f) { fs::permissions(f / "Demo.exe", fs::perms::owner_write); }, asUser,
       "vlpack: prod/files/Demo.exe: cannot open: Permission denied\n"},
  };
  for (const Case& c : cases) {
    if (fs::exists(dir_ / "prod")) {
      for (auto& e : fs::recursive_directory_iterator(dir_ / "prod")) {
        if (!fs::is_symlink(e.symlink_status())) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      }
      fs::permissions(dir_ / "prod" / "files" / "Help", fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(dir_ / "prod");
    }
    fs::path product = Product({{"Demo.exe", "program"}, {"Help/a.hlp", "a"}, {"Help/b.hlp", "b"},
                                {"Readme.txt", "text"}});
    fs::create_directories(dir_ / "out");
    fs::permissions(dir_ / "out", fs::perms::all);
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    c.damage(product / "files");
    Result result = Vlpack("build --stub stub.bin --output out/Setup.exe prod", c.prefix);
    EXPECT_EQ(result.code, 1) << c.name;
    EXPECT_EQ(result.err, c.expected + std::string("vlpack: out/Setup.exe: not written\n")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "Setup.exe")) << c.name;
    EXPECT_EQ(Leftovers(dir_ / "out"), std::vector<std::string>()) << c.name;
  }
}

TEST_F(VlpackTool, OutputNeverReplacesAnInputTheStubTheToolOrAnOddFile) {
  fs::path product = Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {"Help.txt", "help"}});
  // A tool with its default stub beside it, as a maker installs them.
  fs::create_directories(dir_ / "tool");
  fs::copy_file(VLPACK_PATH, dir_ / "tool" / "vlpack");
  fs::copy_file(dir_ / "stub.bin", dir_ / "tool" / "vlsetup.exe");
  const std::string tool = (dir_ / "tool" / "vlpack").string();
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink("elsewhere.exe", dir_ / "link.exe");
  WriteText(dir_ / "in.txt", "some text to keep");
  WriteText(dir_ / "in.lzh", ReadText(fs::path(LZHUF_VECTORS_DIR) / "gpl3.txt.lzh"));

  struct Case {
    std::string arguments;
    std::string expected;  // the first line on stderr
    std::string untouched;  // a file that keeps its bytes
  } cases[] = {
      {"build --stub stub.bin --output stub.bin prod",
       "vlpack: stub.bin: is also one of the inputs (stub.bin); write the setup program somewhere else",
       "stub.bin"},
      {"build --output tool/vlsetup.exe prod",
       "vlpack: tool/vlsetup.exe: is also one of the inputs (" + (dir_ / "tool" / "vlsetup.exe").string() +
           "); write the setup program somewhere else",
       "tool/vlsetup.exe"},
      {"build --output tool/vlpack prod",
       "vlpack: tool/vlpack: is this tool itself; write the setup program somewhere else", "tool/vlpack"},
      {"build --stub stub.bin --output prod/License.txt prod",
       "vlpack: prod/License.txt: is also one of the inputs (prod/License.txt); write the setup "
       "program somewhere else",
       "prod/License.txt"},
      {"build --stub stub.bin --output fifo prod",
       "vlpack: fifo: is a device, pipe or socket, not a regular file; refused", ""},
      {"build --stub stub.bin --output /dev/null prod",
       "vlpack: /dev/null: is a device, pipe or socket, not a regular file; refused", ""},
      {"build --stub stub.bin --output link.exe prod",
       "vlpack: link.exe: is a symbolic link; refused, name the file itself", ""},
      {"build --stub stub.bin --output no/such/Setup.exe prod",
       "vlpack: no/such/Setup.exe: its folder no/such does not exist; create it first", ""},
      {"build --stub stub.bin NoSuch", "vlpack: NoSuch: no such folder", ""},
      {"encode in.txt in.txt", "vlpack: in.txt: is also the input; write the output to another file",
       "in.txt"},
      {"decode in.lzh in.lzh", "vlpack: in.lzh: is also the input; write the output to another file",
       "in.lzh"},
      {"encode in.txt fifo", "vlpack: fifo: is a device, pipe or socket, not a regular file; refused", ""},
  };
  for (const Case& c : cases) {
    const std::string before = c.untouched.empty() ? "" : ReadText(dir_ / c.untouched);
    Result result = Vlpack(c.arguments, "", tool);
    EXPECT_EQ(result.code, 1) << c.arguments;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.expected) << c.arguments;
    if (!c.untouched.empty()) {
      EXPECT_EQ(ReadText(dir_ / c.untouched), before) << c.arguments;
    }
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>()) << c.arguments;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.exe"));
  // The default stub still builds.
  Result built = Vlpack("build prod", "", tool);
  EXPECT_EQ(built.code, 0) << built.err;
}

TEST_F(VlpackTool, InterruptedBuildLeavesTheOldOutputAndNoTemporaryFile) {
  // Enough to take a while with --best.
  fs::path product = Product({{"Demo.exe", RandomBytes(24 << 20, 3)}});
  WriteText(dir_ / "Setup.exe", "the old output");
  for (int signal : {SIGINT, SIGTERM}) {
    pid_t pid = Start(dir_, {"build", "--method", "lzhuf", "--best", "--stub", "stub.bin", "--output",
                             "Setup.exe", "prod"});
    // Wait until it writes its temporary file.
    for (int i = 0; i < 2000 && Leftovers(dir_).empty(); ++i) usleep(5000);
    ASSERT_FALSE(Leftovers(dir_).empty()) << signal;
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(ReadText(dir_ / "Setup.exe"), "the old output") << signal;
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>()) << signal;
  }
}

TEST_F(VlpackTool, StoredNamesWindowsCannotHoldAreRefused) {
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"a<b.txt", "cannot be stored as \"a<b.txt\": it holds the character <, which Windows does not allow in file names; rename it"},
      {"pipe|.txt", "cannot be stored as \"pipe|.txt\": it holds the character |, which Windows does not allow in file names; rename it"},
      {"colon:.txt", "cannot be stored as \"colon:.txt\": it holds the character :, which Windows does not allow in file names; rename it"},
      {"quote\".txt", "cannot be stored as \"quote\".txt\": it holds the character \", which Windows does not allow in file names; rename it"},
      {"star*.txt", "cannot be stored as \"star*.txt\": it holds the character *, which Windows does not allow in file names; rename it"},
      {"dot.", "cannot be stored as \"dot.\": \"dot.\" ends in a dot or blank, which Windows drops; rename it"},
      {"blank ", "cannot be stored as \"blank \": \"blank \" ends in a dot or blank, which Windows drops; rename it"},
      {"CON", "cannot be stored as \"CON\": \"CON\" is a device name on Windows; rename it"},
      {"sub/nul.txt", "cannot be stored as \"sub\\nul.txt\": \"nul.txt\" is a device name on Windows; rename it"},
      {"back\\slash.txt", "its name holds a backslash, which Windows reads as a folder separator; rename it"},
      {"readme.txt", "is stored as \"readme.txt\", like prod/files/Readme.txt (Windows ignores case); pack only one of them"},
      {"license.TXT", "\"license.TXT\" is the name setup gives the licence in the install directory, where the uninstaller deletes it; rename the file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "prod");
    Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {c.file, "x"}});
    Result result = Vlpack("build --stub stub.bin prod");
    EXPECT_EQ(result.code, 1) << c.file;
    EXPECT_EQ(result.err, "vlpack: prod/files/" + std::string(c.file) + ": " + c.reason +
                              "\nvlpack: prod/Setup.exe: not written\n") << c.file;
  }
}

// build packs any stub of either machine, the archive right after the
// image its headers describe; a file that does not end there is no stub.
TEST_F(VlpackTool, BuildTakesAStubOfEitherMachineThatEndsWhereItsHeadersSay) {
  Product({{"Demo.exe", "program"}});
  ASSERT_EQ(Vlpack("build --stub stub.bin --output packed.exe prod").code, 0);
  const std::string i686 = ReadText(dir_ / "stub.bin"), packed = ReadText(dir_ / "packed.exe");
  const std::string x86_64 = ReadText(std::string(VL_STUB_DIR) + "/x86_64/vlsetup.exe");
  ASSERT_FALSE(x86_64.empty());
  std::string arm = i686;
  WriteLe16(reinterpret_cast<uint8_t*>(&arm[ReadLe32(reinterpret_cast<const uint8_t*>(arm.data()) + 0x3C) + 4]),
            0x1C0);
  const std::string size = Thousands(i686.size());
  struct Case {
    const char* name;
    std::string stub;
    std::string problem;  // after "is N bytes, not a stub image: "; empty: taken
  } cases[] = {
      {"the i686 stub", i686, ""},
      {"the x86_64 stub", x86_64, ""},
      {"a packed setup", packed, "its PE headers end the image at " + size + " (is it a packed setup?)"},
      {"a stub and one byte more", i686 + '\0',
       "its PE headers end the image at " + size + " (is it a packed setup?)"},
      {"a stub cut short", i686.substr(0, i686.size() - 512),
       "its PE headers end the image at " + size + ", past the file's end"},
      {"a stub for another machine", arm, "its PE header is for neither x86 nor x64 (machine 448)"},
      {"an empty file", "", "it does not start with MZ"},
  };
  for (const Case& c : cases) {
    WriteText(dir_ / "s.exe", c.stub);
    fs::remove(dir_ / "out.exe");
    Result built = Vlpack("build --stub s.exe --output out.exe prod");
    if (!c.problem.empty()) {
      EXPECT_EQ(built.code, 1) << c.name;
      EXPECT_EQ(built.err, "vlpack: s.exe: is " + Thousands(c.stub.size()) + " bytes, not a stub image: " +
                               c.problem + "\nvlpack: out.exe: not written\n")
          << c.name;
      EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.name;
      continue;
    }
    ASSERT_EQ(built.code, 0) << c.name << ": " << built.err;
    const std::string out = ReadText(dir_ / "out.exe");
    EXPECT_EQ(ImageLength(out), c.stub.size()) << c.name;
    EXPECT_TRUE(IsEntryMagic(reinterpret_cast<const uint8_t*>(out.data()) + c.stub.size())) << c.name;
    Result checked = Vlpack("check out.exe");
    EXPECT_EQ(checked.code, 0) << c.name << ": " << checked.err;
    Result extracted = Vlpack("extract --force -C out out.exe");
    EXPECT_EQ(extracted.code, 0) << c.name << ": " << extracted.err;
    EXPECT_EQ(ReadText(dir_ / "out" / "Demo.exe"), "program") << c.name;
  }
}

TEST_F(VlpackTool, WarningsComeBeforeTheWork) {
  fs::path product = Product({{"Demo.exe", "program"}});
  fs::permissions(product / "files" / "Demo.exe", fs::perms::owner_read);
  BuildOptions options;
  options.stub = dir_ / "stub.bin";
  options.productDir = product;
  std::vector<std::string> seen;
  options.report = [&](const Diagnostic& item) {
    // Nothing is written while the checks report.
    EXPECT_TRUE(Leftovers(dir_).empty());
    EXPECT_FALSE(fs::exists(product / "Setup.exe"));
    seen.push_back(FormatDiagnostic(item));
  };
  BuildResult result;
  ASSERT_TRUE(BuildSetup(options, &result));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& line) {
    return line.find("is read-only") != std::string::npos;
  }));
}

TEST_F(VlpackTool, FileThatVanishesBeforeItIsReadFailsTheBuild) {
  // The checks' report comes between the walk and the reading: a file
  // removed then is gone as if another program had taken it.
  fs::path product = Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {"Help.txt", "help"}});
  fs::permissions(product / "files" / "Help.txt", fs::perms::owner_read);  // a warning to report
  WriteText(dir_ / "Setup.exe", "the old output");
  BuildOptions options;
  options.stub = dir_ / "stub.bin";
  options.productDir = product;
  options.output = dir_ / "Setup.exe";
  options.report = [&](const Diagnostic&) { fs::remove(product / "files" / "Readme.txt"); };
  std::string error;
  EXPECT_FALSE(BuildSetup(options, &error));
  EXPECT_EQ(error, (product / "files" / "Readme.txt").string() +
                       ": cannot open: No such file or directory");
  EXPECT_TRUE(ReadText(dir_ / "Setup.exe") == "the old output");
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>());
}

TEST_F(VlpackTool, ReadmeNamedFilesExampleWorksAsWritten) {
  WriteText(dir_ / "setup.inf", kScript);
  WriteText(dir_ / "License.txt", kLicence);
  WriteText(dir_ / "build/release/Demo.exe", "program");
  WriteText(dir_ / "build/release/Help/Demo.hlp", "help");
  WriteText(dir_ / "build/release/Readme.txt", "text");
  Result built = Vlpack("build --stub stub.bin --script setup.inf --license License.txt --output Setup.exe "
                        "--root build/release Demo.exe Help Readme.txt");
  ASSERT_EQ(built.code, 0) << built.err;
  Result listed = Vlpack("list Setup.exe");
  for (const char* name : {"  Demo.exe ", "  Help\\Demo.hlp ", "  Readme.txt "}) {
    EXPECT_NE(listed.out.find(name), std::string::npos) << listed.out;
  }
  EXPECT_EQ(Vlpack("check Setup.exe").code, 0);
}

TEST_F(VlpackTool, ProgressMovesWithinALargeFile) {
  // On a terminal (script(1) gives the tool one) the bar counts bytes, so
  // one large file shows many steps.
  Product({{"Demo.exe", RandomBytes(12 << 20, 6)}});
  for (const char* command : {"build --stub stub.bin prod", "check prod/Setup.exe",
                              "extract -C out prod/Setup.exe"}) {
    Result result = Vlpack("-qfec \"'" + std::string(VLPACK_PATH) + "' " + command + "\" /dev/null",
                           "", "script");
    ASSERT_EQ(result.code, 0) << command << result.out;
    std::set<int> shown;
    for (size_t at = result.out.find('%'); at != std::string::npos; at = result.out.find('%', at + 1)) {
      shown.insert(std::atoi(result.out.substr(at - 3, 3).c_str()));
    }
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](int p) { return p > 0 && p < 100; }), 8)
        << command;
  }
}

TEST_F(VlpackTool, ExampleProductPacksAsTheReadmeSays) {
  // cp -r examples/demo Demo && cp build/i686/Demo.exe Demo/files/
  fs::copy(std::string(VL_SOURCE_DIR) + "/examples/demo", dir_ / "Demo", fs::copy_options::recursive);
  fs::copy_file(std::string(VL_OUT_DIR) + "/i686/Demo.exe", dir_ / "Demo" / "files" / "Demo.exe");
  Result built = Vlpack("build --stub stub.bin Demo");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");
  Result checked = Vlpack("check Demo/Setup.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
}

TEST_F(VlpackTool, MemoryStaysFlatWithTheFileSize) {
  // Peak memory of build, check and extract for 8 and 40 MB of data: the
  // five times larger file may not cost even 8 MB more.
  auto peak = [&](const std::string& arguments) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(99);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl("/bin/sh", "sh", "-c", (std::string("exec '") + VLPACK_PATH + "' " + arguments).c_str(),
            (char*)nullptr);
      _exit(98);
    }
    int status = 0;
    struct rusage usage {};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments;
    return static_cast<long>(usage.ru_maxrss);  // kilobytes
  };
  std::map<std::string, long> kb[2];
  int round = 0;
  for (size_t mb : {8, 40}) {
    fs::remove_all(dir_ / "prod");
    fs::remove_all(dir_ / "out");
    Product({{"Demo.exe", RandomBytes(mb << 20, 5)}});
    kb[round]["build"] = peak("build --stub stub.bin --method lzhuf prod");
    kb[round]["check"] = peak("check prod/Setup.exe");
    kb[round]["extract"] = peak("extract -C out prod/Setup.exe");
    ++round;
  }
  for (const char* command : {"build", "check", "extract"}) {
    EXPECT_LT(kb[1][command] - kb[0][command], 8 * 1024) << command << ": " << kb[0][command]
                                                          << " KB, then " << kb[1][command] << " KB";
  }
}

// The bytes of an LZHUF setup as vlpack made them before it had methods:
// the CRC-32 of the archive (everything after the stub image) for a fixed
// product, with or without --method lzhuf.
TEST_F(VlpackTool, LzhufOutputIsTheSameBytesAsBeforeMethods) {
  fs::path product = Product({{"Demo.exe", RandomBytes(300000, 11)},
                              {"Help/Demo.hlp", RandomBytes(70000, 12)},
                              {"empty.dat", ""}});
  std::string error;
  for (const char* name : {"setup.inf", "License.txt", "files/Demo.exe", "files/Help/Demo.hlp",
                           "files/empty.dat"}) {
    ASSERT_TRUE(SetModifiedUtc(product / name, Utc(2024, 1, 2, 3, 4, 6), &error)) << error;
  }
  // Without --method, a stub that decodes LZHUF alone gets LZHUF.
  for (const char* option : {"--stub lzhuf-stub.bin ", "--stub stub.bin --method lzhuf ",
                             "--stub stub.bin --method=lzhuf --best "}) {
    Result built = Vlpack(std::string("build ") + option + "--output out.exe prod");
    ASSERT_EQ(built.code, 0) << option << built.err;
    const std::string setup = ReadText(dir_ / "out.exe");
    const std::string archive = setup.substr(ImageLength(setup));
    const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
    const bool best = std::string(option).find("--best") != std::string::npos;
    // Taken from the tool as it was before methods, with and without --best.
    EXPECT_EQ(crc, best ? 0xB33D5791u : 0x6DF19ACDu) << option;
    SealRecord seal;
    ASSERT_TRUE(ReadSeal(reinterpret_cast<const uint8_t*>(setup.data()), ImageLength(setup), &seal));
    EXPECT_EQ(seal.methods, 0u) << option;
    EXPECT_EQ(seal.archiveCrc, crc) << option;
  }
}

TEST_F(VlpackTool, MethodOptionsAreCheckedAndZstdNeedsASealRecord) {
  Product({{"Demo.exe", "program"}});
  struct Case {
    const char* arguments;
    const char* err;  // empty: built
  } cases[] = {
      {"--method gzip", "vlpack: build: --method gzip: not a method; give zstd-blocks (the default), lzma-blocks, zstd or lzhuf\n"},
      {"--method ZSTD", "vlpack: build: --method ZSTD: not a method; give zstd-blocks (the default), lzma-blocks, zstd or lzhuf\n"},
      {"--method zstd --level 0", "vlpack: build: --level 0: not a zstd level; give a number from 1 to 22\n"},
      {"--method zstd --level 23", "vlpack: build: --level 23: not a zstd level; give a number from 1 to 22\n"},
      {"--method zstd --level -3", "vlpack: build: --level -3: not a zstd level; give a number from 1 to 22\n"},
      {"--method zstd --level 5x", "vlpack: build: --level 5x: not a zstd level; give a number from 1 to 22\n"},
      {"--method zstd --level=", "vlpack: build: --level : not a zstd level; give a number from 1 to 22\n"},
      {"--method lzhuf --level 5", "vlpack: build: --level applies to the zstd methods; LZHUF has --best\n"},
      {"--method zstd --best", "vlpack: build: --best applies to --method lzhuf; the zstd methods take --level (default 19)\n"},
      {"--best", "vlpack: build: --best applies to --method lzhuf; the zstd methods take --level (default 19)\n"},
      {"--method zstd --block-size 8M", "vlpack: build: --block-size applies to --method zstd-blocks and lzma-blocks\n"},
      {"--block-size 1048575", "vlpack: build: --block-size 1048575: not a block size; give bytes, or a number with K, M or G, from 1M to 256M\n"},
      {"--block-size 257M", "vlpack: build: --block-size 257M: not a block size; give bytes, or a number with K, M or G, from 1M to 256M\n"},
      {"--block-size 1G", "vlpack: build: --block-size 1G: not a block size; give bytes, or a number with K, M or G, from 1M to 256M\n"},
      {"--block-size 8MB", "vlpack: build: --block-size 8MB: not a block size; give bytes, or a number with K, M or G, from 1M to 256M\n"},
      {"--block-size -8M", "vlpack: build: --block-size -8M: not a block size; give bytes, or a number with K, M or G, from 1M to 256M\n"},
      {"--block-size 99999999999M", "vlpack: build: --block-size 99999999999M: not a block size; give bytes, or a number with K, M or G, from 1M to 256M\n"},
      {"--level 5", ""},
      {"--block-size 1M", ""},
      {"--block-size=256m --level 3", ""},
      {"--method zstd-blocks --block-size 1048576", ""},
      {"--block-size 2048K", ""},
      {"--method zstd --level 1", ""},
      {"--method zstd --level 22", ""},
      {"--method=zstd --level=07", ""},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "out.exe");
    Result result =
        Vlpack(std::string("build --stub stub.bin --output out.exe ") + c.arguments + " prod");
    if (*c.err) {
      EXPECT_EQ(result.code, 2) << c.arguments;
      EXPECT_EQ(result.err, c.err) << c.arguments;
      EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.arguments;
    } else {
      EXPECT_EQ(result.code, 0) << c.arguments << ": " << result.err;
      EXPECT_EQ(Vlpack("check out.exe").code, 0) << c.arguments;
    }
  }

  // A stub without a seal record has no field to mark zstd entries: an
  // earlier stub would decode them as LZHUF. LZHUF packs as before.
  std::string unsealed = ReadText(dir_ / "stub.bin");
  const size_t marker = unsealed.find("VLSEAL");
  ASSERT_NE(marker, std::string::npos);
  unsealed[marker] = 'X';
  WriteText(dir_ / "unsealed.bin", unsealed);
  // An earlier stub decodes LZHUF alone: its setup of zstd entries would
  // be refused by setup as damaged, so build refuses it first.
  // The stub as this vlpack's first zstd stubs were: zstd, but no blocks.
  std::string zstdOnly = ReadText(dir_ / "stub.bin");
  zstdOnly[zstdOnly.find("VLSEAL") + kSealDecodesOffset] = char(kSealMethodZstd);
  WriteText(dir_ / "zstd-stub.bin", zstdOnly);
  // The stub as it was before LZMA blocks: Zstandard and its blocks.
  std::string zstdBlocks = ReadText(dir_ / "stub.bin");
  zstdBlocks[zstdBlocks.find("VLSEAL") + kSealDecodesOffset] =
      char(kSealMethodZstd | kSealMethodBlocks);
  WriteText(dir_ / "blocks-stub.bin", zstdBlocks);
  const struct {
    const char* stub;
    const char* method;
    const char* err;
  } refusals[] = {
      {"unsealed.bin", "zstd", "vlpack: unsealed.bin: holds no seal record, whose methods field tells "
                       "zstd entries from LZHUF ones; pack zstd entries with a stub that has "
                       "one, or use --method lzhuf\n"},
      {"unsealed.bin", "zstd-blocks", "vlpack: unsealed.bin: holds no seal record, whose methods field tells "
                       "zstd entries from LZHUF ones; pack zstd entries with a stub that has "
                       "one, or use --method lzhuf\n"},
      {"lzhuf-stub.bin", "zstd", "vlpack: lzhuf-stub.bin: decodes LZHUF alone, and setup would refuse zstd entries "
                   "as damage; use --method lzhuf, or a stub that decodes Zstandard\n"},
      {"zstd-stub.bin", "zstd-blocks", "vlpack: zstd-stub.bin: decodes no Zstandard blocks, and setup would refuse "
                   "them as damage; use --method zstd, or a stub that decodes blocks\n"},
      {"blocks-stub.bin", "lzma-blocks", "vlpack: blocks-stub.bin: decodes no LZMA blocks (an earlier stub), and "
                   "setup would refuse them as damage; use --method zstd-blocks, or a stub that "
                   "decodes LZMA blocks\n"},
  };
  for (const auto& r : refusals) {
    fs::remove(dir_ / "out.exe");
    Result refused = Vlpack(std::string("build --stub ") + r.stub + " --method " + r.method +
                            " --output out.exe prod");
    EXPECT_EQ(refused.code, 1) << r.stub;
    EXPECT_EQ(refused.err.rfind(r.err, 0), 0u) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << r.stub;
  }
  // Without --method, each stub gets the best method it decodes, and one
  // line says so; the setup is the one that method gives.
  const struct {
    const char* stub;
    const char* warning;
    const char* same;  // the same setup as this --method gives
    uint32_t methods;  // the seal's methods field
  } fallbacks[] = {
      {"stub.bin", "", "zstd-blocks", kSealMethodZstd | kSealMethodBlocks},
      {"zstd-stub.bin", "vlpack: zstd-stub.bin: warning: decodes no Zstandard blocks (an earlier "
       "stub); packed with --method zstd, larger than the default would be\n", "zstd", kSealMethodZstd},
      {"lzhuf-stub.bin", "vlpack: lzhuf-stub.bin: warning: decodes LZHUF alone (an earlier stub); "
       "packed with --method lzhuf, larger than the default would be\n", "lzhuf", 0},
      {"unsealed.bin", "vlpack: unsealed.bin: warning: holds no seal record, which Zstandard "
       "entries need; packed with --method lzhuf\n", "lzhuf", 0},
  };
  WriteText(dir_ / "prod" / "setup.inf", "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\n");
  for (const auto& f : fallbacks) {
    Result built = Vlpack(std::string("build --stub ") + f.stub + " --output out.exe prod");
    EXPECT_EQ(built.code, 0) << f.stub;
    EXPECT_EQ(built.err, f.warning) << f.stub;
    Result chosen = Vlpack(std::string("build --stub ") + f.stub + " --method " + f.same +
                           " --output same.exe prod");
    EXPECT_EQ(chosen.code, 0) << f.stub << chosen.err;
    const std::string setup = ReadText(dir_ / "out.exe");
    EXPECT_TRUE(setup == ReadText(dir_ / "same.exe")) << f.stub;
    SealRecord seal{};
    ReadSeal(reinterpret_cast<const uint8_t*>(setup.data()), ImageLength(setup), &seal);
    EXPECT_EQ(seal.methods, f.methods) << f.stub;
  }
}
