// The maker's tool end to end, run as a program the way a maker runs it:
// product folders packed into setups, listed, extracted and checked, bad
// folders and damaged setups, and the standalone LZHUF files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "src/archive/entry.h"
#include "tools/vlpack/archive_reader.h"
#include "tools/vlpack/archive_writer.h"
#include "tools/vlpack/build.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/text_format.h"

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Bytes from a small alphabet with repeats, so there is something to find.
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (i > 64 && random() % 3 == 0) ? bytes[i - 1 - random() % 64] : char(random() % 40);
  }
  return bytes;
}

int64_t Utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t ModifiedUtc(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

bool Writable(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return (info.st_mode & 0222) != 0;
}

const char* const kScript =
    "[Install]\r\n"
    "DefDir=C:\\Program Files\\Demo\r\n"
    "AppName=Demo\r\n"
    "AppBy=from Example Software\r\n"
    "CompReg=Example Software\r\n"
    "VerNum=1.0\r\n"
    "\r\n"
    "[Links]\r\n"
    "linka=Demo.exe\r\n"
    "linkfilea=Demo.LNK\r\n"
    "\r\n"
    "[Copymode]\r\n"
    "filea=1\r\n"
    "fileb=2\r\n"
    "filec=3\r\n";

const char* const kLicence = "Licence text.\r\nUse at your own risk.\r\n";

class VlpackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("vlpack-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string stub(kStubImageSize, '\0');
    stub[0] = 'M';
    stub[1] = 'Z';
    for (size_t i = 2; i < stub.size(); ++i) stub[i] = char(i * 7);
    WriteText(dir_ / "stub.bin", stub);
  }

  void TearDown() override {
    if (std::getenv("VLPACK_TEST_KEEP")) return;  // for a look at what a test left
    // Extracted read-only files must not keep the folder from going.
    for (auto& entry : fs::recursive_directory_iterator(dir_)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::remove_all(dir_);
  }

  // Runs the tool in the test's folder, so messages name relative paths.
  Result Vlpack(const std::string& arguments) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    std::string command = "cd '" + dir_.string() + "' && '" + VLPACK_PATH + "' " + arguments +
                          " >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  // A product folder under the test's folder with the given files below files/.
  fs::path Product(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& script = kScript) {
    fs::path product = dir_ / "prod";
    WriteText(product / "setup.inf", script);
    WriteText(product / "License.txt", kLicence);
    fs::create_directories(product / "files");
    for (const auto& file : files) WriteText(product / "files" / file.first, file.second);
    return product;
  }

  fs::path dir_;
};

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
                        "--output named.exe --root prod/files prod/files/c.txt prod/files/d "
                        "prod/files/a.txt");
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
      {"script problem",
       [](const fs::path& p) {
         std::string script = kScript;
         WriteText(p / "setup.inf", script.replace(script.find("\\Demo"), 5, "\\Demo\\"));
       },
       "",
       "vlpack: prod/setup.inf: [Install] DefDir: ends with a backslash; remove it (setup appends \\ "
       "and each file name)\n"},
      {"stub of the wrong size", [](const fs::path&) {}, "--stub prod/License.txt",
       "vlpack: prod/License.txt: is 38 bytes; a stub image is exactly 39,936 bytes (is it a packed "
       "setup, or a stub built for another format?)\n"},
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

// A setup assembled entry by entry, for damage that build never makes.
std::string Assemble(const std::string& stub, const std::vector<std::vector<uint8_t>>& entries) {
  std::string image = stub;
  for (const auto& entry : entries) image.append(entry.begin(), entry.end());
  return image;
}

std::vector<uint8_t> Entry(const std::string& name, const std::string& data) {
  EntryHeader header;
  header.name = name;
  header.stamp.date = (40 << 9) | (6 << 5) | 15;
  return EncodeEntry(header, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

TEST_F(VlpackTool, CheckReportsDamagedSetups) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=2\r\n";
  const std::string text = RandomBytes(3000, 7), binary = RandomBytes(5000, 8);
  const std::vector<std::vector<uint8_t>> entries = {
      Entry("Uninstal.inf", script), Entry("License.txt", kLicence), Entry("a.txt", text),
      Entry("b.bin", binary)};
  const std::string good = Assemble(stub, entries);
  WriteText(dir_ / "good.exe", good);
  Result ok = Vlpack("check good.exe");
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "good.exe: ok: 2 payload files, " + Thousands(good.size()) + " bytes\n");

  const size_t third = kStubImageSize + entries[0].size() + entries[1].size();
  const size_t fourth = third + entries[2].size();
  auto at = [](size_t offset) { return Thousands(offset); };
  struct Case {
    const char* name;
    std::string image;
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
       "vlpack: bad.exe: the archive starts at offset 40,448, so the stub image is 40,448 bytes, not "
       "39,936; setup looks for its first entry at 39,936\n"},
      {"output past the unpacked size",
       // A run is a literal and then long matches: cut it after three bytes.
       Assemble(stub, {entries[0], entries[1], entries[2],
                       [] {
                         EntryHeader header;
                         header.name = "b.bin";
                         const std::string run(200, 'a');
                         return MakeEntry(header, 3,
                                          LzhufEncode(reinterpret_cast<const uint8_t*>(run.data()), run.size()));
                       }()}),
       "vlpack: bad.exe: entry 4 (b.bin): its stream produces more bytes than its unpacked size\n"},
      {"a name that climbs out", Assemble(stub, {entries[0], entries[1], Entry("..\\a.txt", text), entries[3]}),
       "vlpack: bad.exe: entry 3 (..\\a.txt): setup cannot place it, it climbs out of the folder "
       "with \"..\"\n"},
  };
  for (const Case& c : cases) {
    WriteText(dir_ / "bad.exe", c.image);
    Result result = Vlpack("check bad.exe");
    EXPECT_EQ(result.code, 1) << c.name;
    EXPECT_EQ(result.err, c.expected) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }

  // Flipped bits in a stream: no checksum guards it, but the code then no
  // longer ends where the entry does, or overruns.
  for (size_t offset : {fourth + 40, fourth + 500, fourth + 2000, third + 100}) {
    std::string image = good;
    image[offset] = static_cast<char>(image[offset] ^ 0x5A);
    WriteText(dir_ / "bad.exe", image);
    Result result = Vlpack("check bad.exe");
    EXPECT_EQ(result.code, 1) << offset;
    std::string entry = offset > fourth ? "entry 4 (b.bin): its stream " : "entry 3 (a.txt): its stream ";
    EXPECT_EQ(result.err.rfind("vlpack: bad.exe: " + entry, 0), 0u) << offset << ": " << result.err;
  }
}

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

TEST_F(VlpackTool, CheckAcceptsStreamsOfThePublishedEncoder) {
  // Its streams end in their last byte too, so none looks cut short.
  std::vector<std::vector<uint8_t>> entries = {
      Entry("Uninstal.inf", "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=8\r\n"),
      Entry("License.txt", kLicence)};
  for (const char* name : {"empty.bin", "one.bin", "spaces.txt", "run.bin", "4094.bin", "4095.bin",
                           "4096.bin", "gpl3.txt"}) {
    const std::string lzh = ReadText(fs::path(LZHUF_VECTORS_DIR) / (std::string(name) + ".lzh"));
    EntryHeader header;
    header.name = name;
    header.stamp.date = (40 << 9) | (6 << 5) | 15;
    entries.push_back(MakeEntry(header, ReadLe32(reinterpret_cast<const uint8_t*>(lzh.data())),
                                std::vector<uint8_t>(lzh.begin() + 4, lzh.end())));
  }
  WriteText(dir_ / "reference.exe", Assemble(ReadText(dir_ / "stub.bin"), entries));
  Result checked = Vlpack("check reference.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
}

TEST_F(VlpackTool, CommandLineConventions) {
  for (const char* command : {"build", "list", "extract", "check", "encode", "decode"}) {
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

}  // namespace
