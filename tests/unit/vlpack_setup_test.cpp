// The maker's tool end to end, run as a program the way a maker runs it:
// product folders packed into setups, listed, extracted and checked, bad
// folders and damaged setups, and the standalone LZHUF files.
#include <gtest/gtest.h>
#include <zstd.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "src/archive/entry.h"
#include "src/archive/image.h"
#include "src/archive/method.h"
#include "src/archive/seal.h"
#include "tools/vlpack/archive_reader.h"
#include "tools/vlpack/archive_writer.h"
#include "tools/vlpack/build.h"
#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/text_format.h"
#include "tools/vlpack/lzma_codec.h"
#include "tools/vlpack/zstd_codec.h"

namespace {

// What one run of the tool left behind. The code is the exit status, or -1 when the shell that ran
// it did not exit normally, so a crash cannot pass for a status the tests expect.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// Reads in binary so that CRLF and zero bytes arrive unchanged. A file that cannot be opened gives
// an empty string and no error, so tests that depend on a file being there check for that
// themselves.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the folders above the file first, which lets tests name nested paths such as
// Help/Demo.hlp directly. An existing file is replaced as a whole.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The sequence std::mt19937 gives for a seed is fixed by the C++ standard, so the same size and
// seed make the same bytes everywhere. The test that compares archive CRCs with stored constants
// rests on this; changing the generator changes those values.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Bytes from a small alphabet with repeats, so there is something to find.
  for (size_t i = 0; i < size; ++i) {
    // From the 66th byte on, about a third of the bytes repeat one of the 64 before them. The test
    // i > 64 keeps the index in range: at i = 65 the furthest reach is 65 - 1 - 63 = 1.
    bytes[i] = (i > 64 && random() % 3 == 0) ? bytes[i - 1 - random() % 64] : char(random() % 40);
  }
  return bytes;
}

// Where the stub image in image ends, as its headers say.
uint32_t ImageLength(const std::string& image) {
  return StubImageLength(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()),
                         image.size());
}

// Plain calendar arithmetic in UTC. The results are set as modification times and compared with
// st_mtime, so they count seconds from 1970 and do not depend on the local time zone.
int64_t Utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t ModifiedUtc(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

// Looks at the mode bits and not at whether the current user may write. The tests may run as root,
// who can write to read-only files as well, so an access check would answer yes for all of them.
bool Writable(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return (info.st_mode & 0222) != 0;
}

// Has three copy mode keys. A product with fewer than three files draws a warning for each key
// left over, so tests that compare all of stderr pack at least three files or bring their own
// script.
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

// Exactly 38 bytes: 13 and 21 characters with two CRLF pairs. The refusal of License.txt as a stub
// states that size, so a change here must be made there too.
const char* const kLicence = "Licence text.\r\nUse at your own risk.\r\n";

// Gives each test a folder of its own and runs the tool there as a separate process, the way a
// user would. Some tests also call the library directly to reach options such as threads or the
// report callback.
class VlpackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder's name joins suite, test and process id, so tests that run at the same time in
    // several processes do not meet. It is cleared first because an earlier process with the same
    // id may have left one behind, for instance when told to keep it.
    dir_ = fs::temp_directory_path() /
           ("vlpack-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The stub the tool ships, which check compares a setup's stub with.
    fs::copy_file(std::string(VL_OUT_DIR) + "/stub/i686/vlsetup.exe", dir_ / "stub.bin");
    // The same stub saying that it decodes LZHUF alone, as the earlier ones
    // did: build refuses it zstd entries.
    std::string stub = ReadText(dir_ / "stub.bin");
    // The record is found by its marker, and one byte of its decodes field is cleared. The field's
    // other bytes stay, which is why the `vlpack stub` test still finds the signing flag set in
    // this stub. A stub without a record would be copied unchanged.
    const size_t record = stub.find("VLSEAL");
    if (record != std::string::npos) stub[record + kSealDecodesOffset] = 0;
    WriteText(dir_ / "lzhuf-stub.bin", stub);
  }

  void TearDown() override {
    if (std::getenv("VLPACK_TEST_KEEP")) return;  // for a look at what a test left
    // Extracted read-only files must not keep the folder from going.
    for (auto& entry : fs::recursive_directory_iterator(dir_)) {
      // fs::permissions follows links. Some tests leave links that point nowhere, and changing the
      // mode through one would throw in the middle of the cleanup.
      if (fs::is_symlink(entry.symlink_status())) continue;
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::remove_all(dir_);
  }

  // Runs the tool in the test's folder, so messages name relative paths.
  // prefix goes before the tool, e.g. "ulimit -f 64;" or a command that
  // runs it as another user.
  Result Vlpack(const std::string& arguments, const std::string& prefix = "",
                const std::string& tool = VLPACK_PATH) {
    // Both streams go to hidden files in the test's folder. They are removed once read, so a later
    // look through the folder finds what the tool made and not the harness's own files.
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    // The shell changes folder first, then comes the prefix, then the quoted tool. The
    // redirections belong to the tool's command alone and are opened by the shell, so they work
    // even when the prefix runs the tool as a user who may not write in this folder.
    std::string command = "cd '" + dir_.string() + "' && " + prefix + " '" + tool + "' " + arguments +
                          " >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  // Writes image as bad.exe and runs check on it.
  Result CheckImage(const std::string& image) {
    WriteText(dir_ / "bad.exe", image);
    return Vlpack("check bad.exe");
  }

  // A product folder under the test's folder with the given files below files/.
  fs::path Product(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& script = kScript) {
    // The product is placed at the same path each time and nothing old is cleared. A test that
    // builds several products removes prod between them, or files of the earlier one would be
    // packed too.
    fs::path product = dir_ / "prod";
    WriteText(product / "setup.inf", script);
    WriteText(product / "License.txt", kLicence);
    // Made even when the list is empty, because build refuses a product without this folder. The
    // test with 65,000 files passes an empty list and fills the folder itself.
    fs::create_directories(product / "files");
    for (const auto& file : files) WriteText(product / "files" / file.first, file.second);
    return product;
  }

  fs::path dir_;
};

// Follows five files the whole way: times and a read-only bit are set, then the setup is built,
// listed, checked and extracted, and the result is compared with the sources. The names cover a
// subfolder, blanks and an empty file.
TEST_F(VlpackTool, BuildListExtractRestoresBytesNamesTimesAndAttributes) {
  const std::string program = RandomBytes(200000, 1);
  fs::path product = Product({{"Demo.exe", program},
                              {"Help/Demo.hlp", "help text\n"},
                              {"Readme.txt", "read me\n"},
                              {"empty.dat", ""},
                              {"Read Me First.txt", "first\n"}});
  fs::path files = product / "files";
  std::string error;
  // The stored text is the time six hours earlier with an odd second dropped. Demo.exe at 12:00:01
  // is stored as 06:00:00, and midnight on 1 January 2000 becomes 18:00 on the last day of 1999,
  // so day and year borders are crossed as well.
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
  // The whole of stderr is compared, so this warning must be the only one. It comes from the
  // permissions set on Readme.txt above; the build goes on and exits with 0.
  EXPECT_EQ(built.err, "vlpack: prod/files/Readme.txt: warning: is read-only; setup installs it "
                       "read-only, and the uninstaller cannot delete it then\n");
  // rfind with position 0 tests whether the text starts with the pattern, a form used throughout
  // these tests. The pattern stops inside the byte total, so the rest of the line is left free.
  EXPECT_EQ(built.out.rfind("prod/Setup.exe: 5 files, 200,", 0), 0u) << built.out;

  // Sorted by stored name ignoring case; copy modes filea to filec.
  Result listed = Vlpack("list prod/Setup.exe");
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::istringstream rows(listed.out);
  std::string header, row;
  std::getline(rows, header);
  EXPECT_NE(header.find("Name"), std::string::npos);
  // The stored time is null for the script and the licence, whose modification time is whenever
  // the test ran. Payload entries follow in order ignoring case, so they take modes 1, 2 and 3
  // from filea to filec and the last two fall back to 1. A blank sorts before a letter, hence
  // "Read Me First.txt" before "Readme.txt".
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
    // The blanks around the name are part of the search, so a name cannot match as a piece of a
    // longer one. The mode is compared with the end of the row, as it is the last column.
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
  // Expects FileNum=5 as the last entry of [Install]. The text "VerNum=1.0\r\n" is 12 characters,
  // so the insertion point lies right behind it and before the blank line; the rest of the script
  // must come out byte for byte.
  EXPECT_EQ(ReadText(out / "Uninstal.inf"),
            script.replace(script.find("VerNum=1.0\r\n") + 12, 0, "FileNum=5\r\n"));
  EXPECT_EQ(ReadText(out / "License.txt"), kLicence);
  for (const Stamp& s : stamps) {
    EXPECT_EQ(ReadText(out / s.name), ReadText(files / s.name)) << s.name;
    // Two-second resolution: an odd second is dropped.
    EXPECT_EQ(ModifiedUtc(out / s.name), s.utc & ~int64_t(1)) << s.name;
    // The read-only bit must travel with the entry: Readme.txt comes out without write permission
    // and the other four with it.
    EXPECT_EQ(Writable(out / s.name), std::string(s.name) != "Readme.txt") << s.name;
  }
  EXPECT_TRUE(Writable(out / "Uninstal.inf"));
}

// Setup writes the uninstall log into the script and the uninstaller
// deletes both: read-only sources must not make them read-only entries,
// nor draw the read-only warning that payload files get.
TEST_F(VlpackTool, ReadOnlyScriptAndLicenceAreStoredWritable) {
  // Three files match the script's three copy mode keys, so no warning about unused keys can
  // appear and stderr can be required to be empty below.
  fs::path product = Product({{"Demo.exe", "program"}, {"b.txt", "b"}, {"c.txt", "c"}});
  for (const char* input : {"setup.inf", "License.txt"}) {
    fs::permissions(product / input, fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
    // Confirms that the sources really lost their write bits. Otherwise the attribute checks at
    // the end would hold without having tested anything.
    ASSERT_FALSE(Writable(product / input)) << input;
  }
  Result built = Vlpack("build --stub stub.bin prod");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");

  SetupReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(product / "Setup.exe", &error)) << error;
  ArchiveScan scan = reader.Scan("Setup.exe");
  // Entry 0 is the script and entry 1 the licence; payload files start at 2. That order is relied
  // on wherever these tests index the scan. The attribute must equal the archive flag alone, so a
  // read-only bit would show.
  ASSERT_EQ(scan.entries.size(), 5u);
  EXPECT_EQ(scan.entries[0].attributes, kStoredArchive) << "script";
  EXPECT_EQ(scan.entries[1].attributes, kStoredArchive) << "licence";
}

TEST_F(VlpackTool, PayloadOrderFollowsFilesSectionOrCommandLine) {
  std::string script = kScript;
  // Cuts [Links] out of the script, because its shortcut names Demo.exe and this product does not
  // have that file. The second argument is a length, hence the difference of the two positions.
  script.erase(script.find("[Links]"), script.find("[Copymode]") - script.find("[Links]"));
  // The keys fix positions: filea puts d\e.txt first and filec puts a.txt third, found in spite of
  // its capitals. The files not named fill the gaps in sorted order, B.txt in second place and
  // c.txt in fourth.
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
    // The first two fields of a row are its number and the stored name. Splitting at blanks works
    // here because none of these names holds one.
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
  // Two fixed entries and three payload files. B.txt lies in the same folder but was not named on
  // the command line, so it is not packed; the folder d brings in its one file.
  ASSERT_EQ(scan.entries.size(), 5u);
  EXPECT_EQ(scan.entries[2].name, "c.txt");
  EXPECT_EQ(scan.entries[3].name, "d\\e.txt");
  EXPECT_EQ(scan.entries[4].name, "a.txt");
}

TEST_F(VlpackTool, BadProductFoldersAreRefusedWithOneLineEach) {
  // The damage is a plain function pointer, which lambdas without captures convert to. Each case
  // starts from the same good product, so the expected line is the answer to that one change.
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
    // A fresh product for each case, since Product does not clear what is there and the previous
    // damage would otherwise add its own messages.
    fs::remove_all(dir_ / "prod");
    fs::path product = Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {"Help.txt", "help"}});
    c.damage(product);
    // The usual stub is named unless the case brings its own --stub, which would otherwise be
    // given twice.
    std::string arguments = std::string("build ") +
                            (std::string(c.arguments).find("--stub") == 0 ? "" : "--stub stub.bin ") +
                            c.arguments + " prod";
    Result result = Vlpack(arguments);
    EXPECT_EQ(result.code, 1) << c.name;
    std::string output = std::string(c.arguments).find("--output") == 0 ? "prod/files/Setup.exe"
                                                                         : "prod/Setup.exe";
    if (*c.expected) {
      // The complete stderr is the case's own line followed by "not written" for the output. An
      // extra message, or one that is repeated, fails the case.
      EXPECT_EQ(result.err, c.expected + ("vlpack: " + output + ": not written\n")) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir_ / output)) << c.name;
    // The temporary file stands beside the output under this suffix. Looking for it as well shows
    // that a refused build leaves neither a finished nor a partial file.
    EXPECT_FALSE(fs::exists(dir_ / (output + ".vlpack-tmp"))) << c.name;
  }
}

TEST_F(VlpackTool, BuildSetupLibraryCallMatchesTheTool) {
  fs::path product = Product({{"Demo.exe", "program"}});
  BuildOptions options;
  options.stub = dir_ / "stub.bin";
  options.script = product / "setup.inf";
  // The text given here is packed instead of what setup.inf holds, while the script path is still
  // used to name the source in messages. The extracted script further down shows AppName=Other,
  // and the error at the end still begins with the path of setup.inf.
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
  // FileNum=1 is added after the last line of the given text, which is how the setup learns the
  // number of its payload files. The folder given as root is taken off the path, so the file is
  // stored as plain Demo.exe.
  EXPECT_EQ(ReadText(dir_ / "out" / "Uninstal.inf"),
            "[Install]\r\nAppName=Other\r\nDefDir=D:\\Other\r\nFileNum=1\r\n");

  // The same options are used again without DefDir. The error must come before anything is
  // written, and its suggested folder ends in Other, the product's name from this script.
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
  // The text searched for in the stub and rewritten for per-user setups. Each replacement below
  // has the same 28 characters: level="asInvoker" has 17 and gets 11 blanks. A shorter one would
  // shift the bytes behind it and change the image's length.
  const std::string admin = "level=\"requireAdministrator\"";
  const size_t level = stub.find(admin);
  ASSERT_NE(level, std::string::npos);
  const struct {
    const char* scope;
    bool perUser;
  } cases[] = {{"", false}, {"Scope=machine\r\n", false}, {"scope=USER\r\n", true}};
  for (const auto& c : cases) {
    std::string script = kScript;
    // The key goes in front of DefDir, so it lands inside [Install]. In the first case the
    // inserted text is empty and the script stays as it was.
    script.insert(script.find("DefDir"), c.scope);
    fs::remove_all(dir_ / "prod");
    Product({{"Demo.exe", "program"}}, script);
    Result built = Vlpack("build --stub stub.bin --output out.exe prod");
    ASSERT_EQ(built.code, 0) << c.scope << built.err;
    std::string image = ReadText(dir_ / "out.exe").substr(0, stub.size());
    // Puts the stub's own seal record back before comparing, because build fills that record in
    // each setup. What remains must equal the stub, but for the manifest level in the per-user
    // case.
    image.replace(record, kSealRecordSize, stub, record, kSealRecordSize);
    std::string expected = stub;
    if (c.perUser) expected.replace(level, admin.size(), "level=\"asInvoker\"           ");
    // Compared as a condition and not with EXPECT_EQ, which would print both binary images on a
    // failure.
    EXPECT_TRUE(image == expected) << c.scope;
    Result checked = Vlpack("check out.exe");
    EXPECT_EQ(checked.code, 0) << c.scope << checked.err;

    // The same archive after the other kind of stub: check says so.
    std::string setup = ReadText(dir_ / "out.exe");
    const std::string from = c.perUser ? "level=\"asInvoker\"           " : admin;
    const std::string to = c.perUser ? admin : "level=\"asInvoker\"           ";
    // Swaps the level in the finished setup, so script and manifest now contradict each other.
    // That edit also changes bytes the seal covers, so the message about the scope is searched for
    // within stderr and not compared with the whole of it.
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
  // "highestAvailable" with four blanks again fills 28 characters. The image keeps its size and
  // layout, so the refusal can only be about the level itself.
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
  // Guards the subtraction in the next line. With a shorter stderr the unsigned difference would
  // wrap, and substr would throw instead of giving a readable failure.
  ASSERT_GE(refused.err.size(), expected.size()) << refused.err;
  EXPECT_EQ(refused.err.substr(refused.err.size() - expected.size()), expected);
  EXPECT_FALSE(fs::exists(dir_ / "refused.exe"));
}

// A setup assembled entry by entry, for damage that build never makes.
std::string Assemble(const std::string& stub, const std::vector<std::vector<uint8_t>>& entries) {
  // Joins stub and entries and leaves the stub's seal record as it is. The checks therefore reach
  // the entries themselves instead of stopping at a CRC that does not match.
  std::string image = stub;
  for (const auto& entry : entries) image.append(entry.begin(), entry.end());
  return image;
}

// Encodes data with the given method, LZHUF unless told otherwise, and wraps it as an entry. The
// date word is 15 June 2020: 40 years after 1980, month 6, day 15. A fixed date keeps the entries
// the same from run to run.
std::vector<uint8_t> Entry(const std::string& name, const std::string& data,
                           int method = kMethodLzhuf) {
  EntryHeader header;
  header.name = name;
  header.method = method;
  header.stamp.date = (40 << 9) | (6 << 5) | 15;
  return EncodeEntry(header, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// Builds one good setup by hand, proves that check accepts it, and then damages it in one place at
// a time. The messages name entry numbers from 1 and file offsets, so the test works out where the
// third and fourth entry begin.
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

  // The archive starts where the stub image ends. The offset of an entry is that length plus the
  // sizes of the entries before it, here the script and the licence.
  const size_t third = ImageLength(stub) + entries[0].size() + entries[1].size();
  const size_t fourth = third + entries[2].size();
  auto at = [](size_t offset) { return Thousands(offset); };
  // The size field stands 4 bytes into an entry, after its magic, which is where two of the cases
  // write. The value 0x16 is 22, one less than the 23 bytes that the fixed fields and the five
  // letters of "b.bin" need.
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
       "vlpack: bad.exe: the archive starts at offset " + at(stub.size() + 512) +
           ", so the stub image is " + at(stub.size() + 512) + " bytes, not " + at(stub.size()) +
           "; setup looks for its first entry at " + at(stub.size()) + "\n"},
      {"output past the unpacked size",
       // A run is a literal and then long matches: cut it after three bytes.
       Assemble(stub, {entries[0], entries[1], entries[2],
                       [] {
                         // The stream holds 200 letters but the entry claims 3. The decoder must
                         // stop at the claimed size and report the excess, even though a single
                         // match in the stream reaches far past it.
                         EntryHeader header;
                         header.name = "b.bin";
                         const std::string run(200, 'a');
                         return MakeEntry(header, 3,
                                          LzhufEncode(reinterpret_cast<const uint8_t*>(run.data()), run.size()));
                       }()}),
       "vlpack: bad.exe: entry 4 (b.bin): its stream produces more bytes than its unpacked size\n"},
      {"a damaged script: its problems are not checked",
       Assemble(stub, {[&] {
                         EntryHeader header;
                         header.name = "Uninstal.inf";
                         // Here the claim is 100 bytes more than the stream holds, so the decoder
                         // runs into the end of the entry. The script is then not trustworthy, and
                         // the expected text has no further line about its contents.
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
    Result result = CheckImage(c.image);
    // A refused setup gives exit code 1, the one expected text on stderr and nothing on stdout, so
    // a script reading the output cannot mistake it for a result.
    EXPECT_EQ(result.code, 1) << c.name;
    EXPECT_EQ(result.err, c.expected) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }

  // Flipped bits in a stream: no checksum guards it, but the code then no
  // longer ends where the entry does, or overruns.
  for (size_t offset : {fourth + 40, fourth + 500, fourth + 2000, third + 100}) {
    std::string image = good;
    // XOR with 0x5A changes four bits of one byte. The offsets lie well behind the start of an
    // entry, in its compressed data and not in its header.
    image[offset] = static_cast<char>(image[offset] ^ 0x5A);
    Result result = CheckImage(image);
    EXPECT_EQ(result.code, 1) << offset;
    std::string entry = offset > fourth ? "entry 4 (b.bin): its stream " : "entry 3 (a.txt): its stream ";
    // Only the start of the message is fixed. Whether damaged code runs past the entry, ends early
    // or gives too many bytes depends on where the bits were flipped.
    EXPECT_EQ(result.err.rfind("vlpack: bad.exe: " + entry, 0), 0u) << offset << ": " << result.err;
  }
}

TEST_F(VlpackTool, ExtractRefusesNamesThatLeaveTheFolder) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=3\r\n";
  // Each name is tried as the fourth of five entries between harmless ones. The last case has no
  // odd path at all: it equals entry 3 when case is ignored, as Windows does, and would overwrite
  // it.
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
    // The output folder is two levels deep and does not exist yet. It must still not exist
    // afterwards, which shows that the names of all entries are judged before the first folder or
    // file is made.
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
  // The two fixed entries have empty stored names here and come out as Uninstal.inf and
  // License.txt. Their place in the archive decides, not their name.
  Result plain = Vlpack("extract -C plain plain.exe");
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(ReadText(dir_ / "plain" / "License.txt"), kLicence);
  EXPECT_EQ(ReadText(dir_ / "plain" / "Uninstal.inf"), "[Install]\r\nFileNum=1\r\n");

  // A link inside the folder that leads out is not followed.
  fs::create_directories(dir_ / "out" / "in");
  fs::create_directories(dir_ / "elsewhere");
  // The stored name sub\x.txt has nothing wrong with it; the way out lies on the disk, where
  // out/in/sub is a link to another folder. This can only be noticed when the file is about to be
  // placed, so it needs a check of its own.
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

// Decodes files made by the reference encoder and then sends the same data through the tool's own
// encoder and back. The sizes 4095 and one byte, the empty file and the long run are there for the
// edges of the format.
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
    // Only the first four bytes, the unpacked size, must agree with the reference. The compressed
    // bytes may differ between two encoders, so those are judged by decoding them again.
    EXPECT_EQ(mine.substr(0, 4), ReadText(vector.string() + ".lzh").substr(0, 4)) << name;
    ASSERT_EQ(Vlpack("decode mine.lzh mine.out").code, 0) << name;
    EXPECT_EQ(ReadText(dir_ / "mine.out"), original) << name;
  }
  ASSERT_EQ(Vlpack("encode --best '" + std::string(LZHUF_VECTORS_DIR) + "/gpl3.txt' best.lzh").code, 0);
  ASSERT_EQ(Vlpack("decode best.lzh best.out").code, 0);
  EXPECT_EQ(ReadText(dir_ / "best.out"), ReadText(fs::path(LZHUF_VECTORS_DIR) / "gpl3.txt"));

  // A damaged file is reported and nothing is written.
  const std::string whole = ReadText(fs::path(LZHUF_VECTORS_DIR) / "gpl3.txt.lzh");
  // Half the file keeps the size field but not enough data. The decoder must notice that it has
  // run out, and no output file may appear.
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
  // Eight vectors, matching FileNum=8 in the script above. Sizes 4094, 4095 and 4096 lie close
  // together on purpose, since the number of bytes decides how the last code ends.
  for (const char* name : {"empty.bin", "one.bin", "spaces.txt", "run.bin", "4094.bin", "4095.bin",
                           "4096.bin", "gpl3.txt"}) {
    const std::string lzh = ReadText(fs::path(LZHUF_VECTORS_DIR) / (std::string(name) + ".lzh"));
    EntryHeader header;
    header.name = name;
    header.stamp.date = (40 << 9) | (6 << 5) | 15;
    // A standalone file is a 4-byte little-endian size followed by the stream. The size becomes
    // the entry's unpacked size and the rest its stream, so the reference encoder's bytes are
    // checked without being encoded again.
    entries.push_back(MakeEntry(header, ReadLe32(reinterpret_cast<const uint8_t*>(lzh.data())),
                                std::vector<uint8_t>(lzh.begin() + 4, lzh.end())));
  }
  WriteText(dir_ / "reference.exe", Assemble(ReadText(dir_ / "stub.bin"), entries));
  Result checked = Vlpack("check reference.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
}

// Fixes the exit codes: 2 for a command line that cannot be understood, 1 for work that failed,
// and 0 for success and for help. The error texts for the first kind point to the help of the
// command concerned.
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

// Files whose name starts like a temporary output in folder.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  for (auto& entry : fs::recursive_directory_iterator(folder)) {
    // Searches for the marker anywhere in a file name below the folder, at any depth. The test's
    // own folder begins with "vlpack-" without the dot and so is not counted.
    if (entry.path().filename().string().find(".vlpack-") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

TEST_F(VlpackTool, InputsThatCannotBeReadFailTheBuildNamingThem) {
  // Tests run as root, which reads every folder: the unreadable folder is
  // read by an ordinary user (nobody) through setpriv, the output going to a
  // folder that user may write.
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  // The prefix is set for the two cases about permissions. Root can read files whatever their
  // mode, so as root those cases would pass without an error unless the tool runs as another user.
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
    // Gives the previous case's files their permissions back before removing them. Links are
    // skipped, since one of them points at a file that does not exist and its mode cannot be
    // changed.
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
    // The other user must be able to create the output here and to enter the test's folder.
    // Without these two calls the build would fail for the wrong reason and not at the unreadable
    // input.
    fs::permissions(dir_ / "out", fs::perms::all);
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    c.damage(product / "files");
    Result result = Vlpack("build --stub stub.bin --output out/Setup.exe prod", c.prefix);
    EXPECT_EQ(result.code, 1) << c.name;
    // The input is named as a path below the product folder and the output as not written. A
    // failed build that skipped the input and packed the rest would show up as exit code 0.
    EXPECT_EQ(result.err, c.expected + std::string("vlpack: out/Setup.exe: not written\n")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "Setup.exe")) << c.name;
    // The temporary file would be created in the output's folder, so that is where leftovers are
    // looked for.
    EXPECT_EQ(Leftovers(dir_ / "out"), std::vector<std::string>()) << c.name;
  }
}

TEST_F(VlpackTool, OutputNeverReplacesAnInputTheStubTheToolOrAnOddFile) {
  // Three files again, so that the script's copy mode keys draw no warnings. The table compares
  // the first line of stderr, and a warning would stand there before the refusal.
  fs::path product = Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {"Help.txt", "help"}});
  // A tool with its default stub beside it, as a maker installs them.
  fs::create_directories(dir_ / "tool");
  fs::copy_file(VLPACK_PATH, dir_ / "tool" / "vlpack");
  fs::copy_file(dir_ / "stub.bin", dir_ / "tool" / "vlsetup.exe");
  const std::string tool = (dir_ / "tool" / "vlpack").string();
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  // The link's target does not exist. If the tool wrote through the link, elsewhere.exe would
  // appear, and if it replaced the link, that would be a regular file afterwards; both are looked
  // at in the end.
  fs::create_symlink("elsewhere.exe", dir_ / "link.exe");
  WriteText(dir_ / "in.txt", "some text to keep");
  WriteText(dir_ / "in.lzh", ReadText(fs::path(LZHUF_VECTORS_DIR) / "gpl3.txt.lzh"));

  // Untouched names a file whose bytes are read before and after the run. It stays empty where the
  // target is a device, pipe, link or missing folder and there are no contents to compare; reading
  // the pipe would block.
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
    // Runs the copy of the tool and not the built one. Two cases aim at the tool's own file and
    // the stub beside it, and a failure would then destroy the copies and not the build's results.
    Result result = Vlpack(c.arguments, "", tool);
    EXPECT_EQ(result.code, 1) << c.arguments;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.expected) << c.arguments;
    if (!c.untouched.empty()) {
      EXPECT_EQ(ReadText(dir_ / c.untouched), before) << c.arguments;
    }
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>()) << c.arguments;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  // As root, renaming a finished file onto /dev/null would replace the device for the whole
  // system. The check is made on the file type because the path itself would exist either way.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.exe"));
  // The default stub still builds.
  Result built = Vlpack("build prod", "", tool);
  // A last build without --stub finds the stub beside the tool. It shows that the refused runs
  // left the copied tool and its stub in working order.
  EXPECT_EQ(built.code, 0) << built.err;
}

// Starts the tool without waiting for it.
pid_t Start(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // posix_spawn wants pointers to writable strings. The program name and the copied arguments are
  // held in local strings, so those pointers stay valid until the call has returned.
  std::string program = VLPACK_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copy = arguments;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes folder in the child alone, so the relative names in the arguments mean the same as in
  // Vlpack. Error output is dropped, since the test looks at the signal and the files.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Spawns the tool directly and without a shell, so the returned process id is the tool's own. A
  // signal sent to a shell in between might not reach it.
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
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
    // The loop above waits up to 2000 times 5 ms, or ten seconds, for the temporary file. Without
    // this assertion a signal sent too early would end the tool before it had anything to clean
    // up, and the test would prove nothing.
    ASSERT_FALSE(Leftovers(dir_).empty()) << signal;
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The tool must end by the signal itself and not with an ordinary exit code, so that a calling
    // shell or make sees the interruption. Its cleanup has to happen before that.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(ReadText(dir_ / "Setup.exe"), "the old output") << signal;
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>()) << signal;
  }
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
  // The first entry, Uninstal.inf, already exists, and that alone stops the whole run. The notes
  // written into Readme.txt survive, because existing files are looked for before anything is
  // written.
  EXPECT_EQ(again.err, "vlpack: out/Uninstal.inf: exists already; give --force to replace it\n"
                       "vlpack: prod/Setup.exe: nothing extracted\n");
  EXPECT_EQ(ReadText(dir_ / "out" / "Readme.txt"), "my own notes");
  Result forced = Vlpack("extract --force -C out prod/Setup.exe");
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(ReadText(dir_ / "out" / "Readme.txt"), "read me");

  // A failed write (here the file size limit; a full disk fails alike)
  // names the file and leaves no part of it.
  Result full = Vlpack("extract -C small prod/Setup.exe", "trap '' XFSZ; ulimit -f 64;");
  // The prefix ignores SIGXFSZ, so passing the limit makes the write fail with an error instead of
  // killing the process. Demo.exe with 300,000 bytes is over the limit, the small files are under
  // it.
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.err, "vlpack: small/Demo.exe: cannot write: File too large\n");
  EXPECT_FALSE(fs::exists(dir_ / "small" / "Demo.exe"));
  // Readme.txt comes after Demo.exe in the archive. Finding it complete shows that one failed file
  // does not stop the ones behind it, although the exit code is 1.
  EXPECT_EQ(ReadText(dir_ / "small" / "Readme.txt"), "read me");
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>());

  // A damaged entry writes nothing of itself.
  SetupReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir_ / "prod" / "Setup.exe", &error));
  ArchiveScan scan = reader.Scan("Setup.exe");
  ASSERT_EQ(scan.entries.size(), 4u);
  std::string image = ReadText(dir_ / "prod" / "Setup.exe");
  // Changes a byte 5000 bytes into the third entry, Demo.exe, which is well inside its compressed
  // data. The entry's size and name stay whole, so the archive can still be walked.
  image[scan.entries[2].offset + 5000] ^= 0x5A;
  // The seal would refuse the whole setup; without it (a setup built before
  // seals) the entry's own stream shows the damage.
  WriteText(dir_ / "bad.exe", image);
  Result sealed = Vlpack("extract -C bad bad.exe");
  EXPECT_EQ(sealed.code, 1);
  EXPECT_EQ(sealed.err.rfind("vlpack: bad.exe: the archive does not match its seal", 0), 0u) << sealed.err;
  // With a filled seal the damage is found before any output, so not even the folder is created.
  // The second run below, without the seal, differs in exactly this.
  EXPECT_FALSE(fs::exists(dir_ / "bad"));
  const int32_t seal = FindSeal(reinterpret_cast<const uint8_t*>(image.data()), ImageLength(image));
  ASSERT_GE(seal, 0);
  // Writes zeros over the 12 bytes from the length field on, which turns the record back into one
  // that was not filled. The marker stays, so the stub is still recognised.
  image.replace(seal + kSealLengthOffset, 12, std::string(12, '\0'));
  WriteText(dir_ / "bad.exe", image);
  Result damaged = Vlpack("extract -C bad bad.exe");
  EXPECT_EQ(damaged.code, 1);
  // Now the decoder itself finds the fault and names the entry. Only the start of the text is
  // compared, since the kind of stream error depends on the changed bits.
  EXPECT_EQ(damaged.err.rfind("vlpack: bad.exe: entry 3 (Demo.exe): not extracted, its stream ", 0), 0u)
      << damaged.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad" / "Demo.exe"));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>());
}

// The names are legal on the file system the test runs on but not on Windows. Each is refused by
// build, before a user's machine has to place the file.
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
    // The odd file is the third beside Demo.exe and Readme.txt, so no copy mode key is left over
    // and the refusal stands alone on stderr. For "readme.txt" the clash is with Readme.txt from
    // this same list.
    Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {c.file, "x"}});
    Result result = Vlpack("build --stub stub.bin prod");
    EXPECT_EQ(result.code, 1) << c.file;
    EXPECT_EQ(result.err, "vlpack: prod/files/" + std::string(c.file) + ": " + c.reason +
                              "\nvlpack: prod/Setup.exe: not written\n") << c.file;
  }
}

// Takes one good setup and spoils it in a dozen ways, each meant to reach a different stage: the
// first bytes, the PE headers, the image length, the seal of the stub, the seal of the archive and
// the bytes that follow.
TEST_F(VlpackTool, CheckVerifiesTheStubAndTellsWhatIsNoSetup) {
  // LZHUF, as every setup built before seals is.
  Product({{"Demo.exe", "program"}});
  ASSERT_EQ(Vlpack("build --stub stub.bin --method lzhuf prod").code, 0);
  const std::string good = ReadText(dir_ / "prod" / "Setup.exe");
  // The running test program serves as the ELF sample, cut to 100,000 bytes. That spares a stored
  // file and works for whatever processor the test was built for.
  std::string elf = ReadText("/proc/self/exe").substr(0, 100000);
  // The same setup as one built before seals: the record left unfilled.
  std::string unsealed = good;
  const uint32_t stubLength = ImageLength(good);
  ASSERT_EQ(stubLength, fs::file_size(dir_ / "stub.bin"));
  const int32_t seal = FindSeal(reinterpret_cast<const uint8_t*>(good.data()), stubLength);
  ASSERT_GE(seal, 0);
  unsealed.replace(seal + kSealLengthOffset, 12, std::string(12, '\0'));
  WriteText(dir_ / "old.exe", unsealed);
  Result old = Vlpack("check old.exe");
  // An unfilled seal does not make a setup bad. Its stub can still be compared with the ones the
  // tool ships, and here it is one of them.
  EXPECT_EQ(old.code, 0) << old.err;
  auto Flip = [](std::string image, size_t at) {
    image[at] = static_cast<char>(image[at] ^ 1);
    return image;
  };
  // Random bytes behind a right "MZ" pass the first look. The header offset read from them leads
  // nowhere useful, so the report is about the missing PE header and not about the start of the
  // file.
  std::string randomStub = RandomBytes(stubLength, 9);
  randomStub[0] = 'M';
  randomStub[1] = 'Z';
  // The PE header's position is stored at 0x3C, and 6 bytes into that header stands the number of
  // sections. Setting it to 0 leaves nothing to compute an image length from. Texts that end in an
  // open bracket go on with CRC values that the test does not fix.
  struct Case {
    const char* name;
    std::string image;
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
    // Each image goes through both commands, since list must also tell what is no setup. The cases
    // about seals and shipped stubs are left to check, which reads all the bytes they need.
    for (const char* command : {"check", "list"}) {
      // list shows the entries without reading every byte.
      if (std::string(command) == "list" && c.expected.find("seal") != std::string::npos) continue;
      if (std::string(command) == "list" && c.expected.find("ships") != std::string::npos) continue;
      Result result = Vlpack(std::string(command) + " x.exe");
      EXPECT_EQ(result.code, 1) << c.name << " " << command;
      EXPECT_EQ(result.err.substr(0, c.expected.size()), c.expected) << c.name << " " << command;
    }
  }
}

// build packs any stub of either machine, the archive right after the
// image its headers describe; a file that does not end there is no stub.
TEST_F(VlpackTool, BuildTakesAStubOfEitherMachineThatEndsWhereItsHeadersSay) {
  // One small product is enough here, as the test is about the stub. The first build also supplies
  // packed.exe, a finished setup that is later offered as a stub.
  Product({{"Demo.exe", "program"}});
  ASSERT_EQ(Vlpack("build --stub stub.bin --output packed.exe prod").code, 0);
  const std::string i686 = ReadText(dir_ / "stub.bin"), packed = ReadText(dir_ / "packed.exe");
  const std::string x86_64 = ReadText(std::string(VL_STUB_DIR) + "/x86_64/vlsetup.exe");
  // ReadText gives an empty string for a file that is not there. Without this assertion a stub
  // that was not built would fail later with a message about "MZ".
  ASSERT_FALSE(x86_64.empty());
  std::string arm = i686;
  // The machine field stands 4 bytes into the PE header, right after its signature. 0x1C0 is 448
  // in decimal, the number the refusal prints. Everything else in the image stays valid.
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
    // A case with a problem text must be refused with the stub's size and that text, and must
    // write nothing. The continue keeps the checks below for the stubs that are taken.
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
    // The length is computed from the output's own headers and must still be the size of the stub
    // alone, and the next bytes must be an entry's magic. Setup finds its archive in the same way,
    // so a gap of one byte would break it.
    EXPECT_EQ(ImageLength(out), c.stub.size()) << c.name;
    EXPECT_TRUE(IsEntryMagic(reinterpret_cast<const uint8_t*>(out.data()) + c.stub.size())) << c.name;
    Result checked = Vlpack("check out.exe");
    EXPECT_EQ(checked.code, 0) << c.name << ": " << checked.err;
    // The output folder is shared by the two good cases, so the second extraction needs --force to
    // replace the files of the first.
    Result extracted = Vlpack("extract --force -C out out.exe");
    EXPECT_EQ(extracted.code, 0) << c.name << ": " << extracted.err;
    EXPECT_EQ(ReadText(dir_ / "out" / "Demo.exe"), "program") << c.name;
  }
}

// The earlier layout padded each stub with zeros to 39,936 bytes, where its
// archive starts; the headers end the image before that. Only zeros make
// that padding: anything else there is a stub of the wrong size.
TEST_F(VlpackTool, EarlierLayoutsPaddingIsTakenOnlyWhenItIsZeros) {
  const std::string old = ReadText(std::string(VL_SOURCE_DIR) + "/tests/fixtures/old-layout/Setup.exe");
  const uint32_t end = ImageLength(old);
  ASSERT_GT(end, 0u);
  // The image has to end before 39,936, or there would be no padding to test. The loop below also
  // writes at that end, so the offset must lie inside the padded part.
  ASSERT_LT(end, 39936u);
  WriteText(dir_ / "old.exe", old);
  Result checked = Vlpack("check old.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
  // Tries the first and the last byte of the padding. A check that began one byte late or stopped
  // one byte early would miss one of them.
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

TEST_F(VlpackTool, WarningsComeBeforeTheWork) {
  fs::path product = Product({{"Demo.exe", "program"}});
  // A read-only payload file is the simplest way to a warning that does not stop the build.
  fs::permissions(product / "files" / "Demo.exe", fs::perms::owner_read);
  BuildOptions options;
  options.stub = dir_ / "stub.bin";
  options.productDir = product;
  std::vector<std::string> seen;
  // The callback runs in the middle of BuildSetup, which is the only moment to see the order of
  // steps. At that time neither a temporary file nor the finished Setup.exe may exist.
  options.report = [&](const Diagnostic& item) {
    // Nothing is written while the checks report.
    EXPECT_TRUE(Leftovers(dir_).empty());
    EXPECT_FALSE(fs::exists(product / "Setup.exe"));
    seen.push_back(FormatDiagnostic(item));
  };
  BuildResult result;
  ASSERT_TRUE(BuildSetup(options, &result));
  // Shows that the callback really received the warning. Without it the expectations inside would
  // hold just as well if the callback had not been called at all.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& line) {
    return line.find("is read-only") != std::string::npos;
  }));
}

TEST_F(VlpackTool, FileThatVanishesBeforeItIsReadFailsTheBuild) {
  // The checks' report comes between the walk and the reading: a file
  // removed then is gone as if another program had taken it.
  fs::path product = Product({{"Demo.exe", "program"}, {"Readme.txt", "text"}, {"Help.txt", "help"}});
  // The callback does its work only if something is reported, so this file is made read-only to
  // draw a warning. The file that vanishes is a different one.
  fs::permissions(product / "files" / "Help.txt", fs::perms::owner_read);  // a warning to report
  WriteText(dir_ / "Setup.exe", "the old output");
  BuildOptions options;
  options.stub = dir_ / "stub.bin";
  options.productDir = product;
  options.output = dir_ / "Setup.exe";
  // Removes Readme.txt after the folder was walked but before it is packed. Should there be more
  // than one report, the later calls find nothing to remove, and fs::remove then returns false
  // without an error.
  options.report = [&](const Diagnostic&) { fs::remove(product / "files" / "Readme.txt"); };
  std::string error;
  EXPECT_FALSE(BuildSetup(options, &error));
  EXPECT_EQ(error, (product / "files" / "Readme.txt").string() +
                       ": cannot open: No such file or directory");
  // The output path held a file beforehand. A build that fails halfway must leave it as it was,
  // which means the new setup may take its place only once it is complete.
  EXPECT_TRUE(ReadText(dir_ / "Setup.exe") == "the old output");
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>());
}

TEST_F(VlpackTool, ReadmeNamedFilesExampleWorksAsWritten) {
  WriteText(dir_ / "setup.inf", kScript);
  WriteText(dir_ / "License.txt", kLicence);
  WriteText(dir_ / "build/release/Demo.exe", "program");
  WriteText(dir_ / "build/release/Help/Demo.hlp", "help");
  WriteText(dir_ / "build/release/Readme.txt", "text");
  // Paths after --root are taken relative to it, and the folder Help brings its files along. The
  // stored names therefore start below build/release, as the listing shows.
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
    // Here "script" takes the place of the tool and gets the real command line as its argument,
    // inside two layers of quotes. Its typescript goes to /dev/null, and the terminal output
    // arrives on stdout, where the test reads it.
    Result result = Vlpack("-qfec \"'" + std::string(VLPACK_PATH) + "' " + command + "\" /dev/null",
                           "", "script");
    ASSERT_EQ(result.code, 0) << command << result.out;
    std::set<int> shown;
    // The bar is redrawn in place, so the output holds many percentages in a row. The three
    // characters before each percent sign are the number, padded with blanks, and the set keeps
    // each value once.
    for (size_t at = result.out.find('%'); at != std::string::npos; at = result.out.find('%', at + 1)) {
      shown.insert(std::atoi(result.out.substr(at - 3, 3).c_str()));
    }
    // More than eight different values strictly between 0 and 100 must appear. A bar that moved
    // only when a file was finished would show none of them, as the product has a single file.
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
  // The example has to pack without any warning, since it is what a new user tries first. A change
  // to the example or to the checks that makes it noisy fails here.
  EXPECT_EQ(built.err, "");
  Result checked = Vlpack("check Demo/Setup.exe");
  EXPECT_EQ(checked.code, 0) << checked.err;
}

TEST_F(VlpackTool, MemoryStaysFlatWithTheFileSize) {
  // Peak memory of build, check and extract for 8 and 40 MB of data: the
  // five times larger file may not cost even 8 MB more.
  auto peak = [&](const std::string& arguments) {
    // A direct fork is used because wait4 then returns the resource usage of exactly this child.
    // Going through std::system would hide the process.
    pid_t pid = fork();
    if (pid == 0) {
      // The child leaves with _exit on failure, so it does not run the test program's exit
      // handlers or flush its buffers a second time. The codes 99 and 98 make the parent's
      // expectation of 0 fail.
      if (chdir(dir_.c_str()) != 0) _exit(99);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // The shell is told to exec the tool, which replaces it in the same process. The peak read
      // by the parent then belongs to the tool and not to a waiting shell.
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
    // The order is fixed: build makes the Setup.exe that check and extract read. Old folders are
    // removed at the start of each round, so the second extraction meets no existing files.
    kb[round]["build"] = peak("build --stub stub.bin --method lzhuf prod");
    kb[round]["check"] = peak("check prod/Setup.exe");
    kb[round]["extract"] = peak("extract -C out prod/Setup.exe");
    ++round;
  }
  for (const char* command : {"build", "check", "extract"}) {
    // The limit is 8 * 1024 kilobytes for 32 MB more data. A tool that held the whole file in
    // memory would go over it several times, while fixed buffers leave the difference near zero.
    EXPECT_LT(kb[1][command] - kb[0][command], 8 * 1024) << command << ": " << kb[0][command]
                                                          << " KB, then " << kb[1][command] << " KB";
  }
}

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
  // Just under 4 GiB, so the size still fits the entry's 32-bit field. The tail then begins at
  // this size plus the stub and two small entries, which is what carries it past 2^32.
  const uint64_t holeSize = 0xFFFFFF00u;
  const std::vector<uint8_t> hole =
      EntryHead(header, 1000, holeSize - kEntryFixedSize - header.name.size());
  ASSERT_FALSE(hole.empty());
  const std::vector<uint8_t> tail = Entry("tail.txt", text);
  const uint64_t tailAt = front.size() + holeSize;
  // The stub and the first two entries must together be longer than the 256 bytes that holeSize
  // lacks to 4 GiB. If they were not, the offsets would still fit in 32 bits and the test would be
  // pointless.
  ASSERT_GT(tailAt, uint64_t(1) << 32);
  {
    std::ofstream out(dir_ / "big.exe", std::ios::binary);
    out.write(front.data(), front.size());
    out.write(reinterpret_cast<const char*>(hole.data()), hole.size());
    // Seeking past the end and writing there leaves a hole that reads as zeros and takes up hardly
    // any disk space. The inner block closes the stream, so the file is complete before the tool
    // opens it.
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
  // The row of the entry behind the hole shows its unpacked size of 3000 bytes. Its header was
  // thus read at the right offset, and the total in the last row must count the full file as well.
  EXPECT_NE(tailRow.find(" 3000 "), std::string::npos) << listed.out;
  EXPECT_NE(last.find(Thousands(fileSize) + " bytes with the stub"), std::string::npos) << last;

  // The hole decodes to something, but not to a stream that ends with its
  // entry; the entry past 4 GiB decodes whole.
  Result checked = Vlpack("check big.exe");
  EXPECT_EQ(checked.code, 1);
  EXPECT_EQ(checked.err.rfind("vlpack: big.exe: entry 3 (hole.bin): its stream ", 0), 0u)
      << checked.err;
  // Exactly one line of errors. The tail entry is not among them, so it was found and decoded
  // although the one before it is damaged.
  EXPECT_EQ(std::count(checked.err.begin(), checked.err.end(), '\n'), 1) << checked.err;
}

}  // namespace

namespace {

// A product of 65,000 small files, d000/f00000.txt to d129/f64999.txt, 500
// a folder, each holding its own number.
const int kManyFiles = 65000;

// The number divided by 500 gives the folder: file 32000 is in d064 and file 64999 in d129. The
// separator is a slash for paths on disk and a backslash for stored names, so one function serves
// both.
std::string ManyName(int i, char separator) {
  char name[32];
  std::snprintf(name, sizeof name, "d%03d%cf%05d.txt", i / 500, separator, i);
  return name;
}

}  // namespace

// Far past the 159 lettered log keys: the numbered keys place files and
// give copy modes, and build, list, check and extract take the lot.
TEST_F(VlpackTool, ProductOf65000FilesPacksListsChecksAndExtracts) {
  // The copy mode keys stand at index 0, 158, 159 and 64999. [Files] names two files with numbered
  // keys, one of them in other letter case, and moves them from far down the sorted order to
  // places 160 and 200.
  const std::string script =
      "[Install]\r\nDefDir=C:\\Program Files\\Many\r\nAppName=Many\r\n"
      "[Links]\r\nlinka=d000\\f00000.txt\r\nlinkfilea=Many.LNK\r\n"
      "[Copymode]\r\nfilea=2\r\nfile\xff=3\r\nfile160=3\r\nfile65000=2\r\n"
      "[Files]\r\nfile200=d129\\f64999.txt\r\nfile160=D064\\F32000.TXT\r\n";
  fs::path product = Product({}, script);
  for (int i = 0; i < kManyFiles; ++i) {
    // The folder is made once, when its first file comes up. WriteText would ask for it again for
    // each of the 65,000 files.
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
  // A header, the script, the licence, the files and the total line. As the header is row 0, the
  // row with index n shows entry n, which the lookups below use.
  ASSERT_EQ(rows.size(), 1u + 2 + kManyFiles + 1);
  // Entry n is payload file n - 2. File 160 is f32000 by [Files], so f00159 slips to entry 163;
  // file 200 is f64999, so f00198 slips to entry 203. Behind the old place of f32000 the shift is
  // one again, and the last entry is f64998 with the mode of file65000.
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
    // Reads the number at the start of the row, to be sure that the row is the entry meant before
    // its name and mode are judged.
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
  // The files hold a few bytes each, so a bar driven by data alone would hardly move. More than
  // eight different values between 0 and 100 show that the number of files counts too.
  EXPECT_GT(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), 8);

  Result extracted = Vlpack("extract -C out prod/Setup.exe");
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out")) {
    if (entry.is_regular_file()) ++found;
  }
  // Counts regular files across the output folder: the payload and the two fixed entries. The loop
  // below proves that each expected file is there, and this count that there is nothing besides
  // them.
  EXPECT_EQ(found, 2u + kManyFiles);
  for (int i = 0; i < kManyFiles; ++i) {
    // An assertion, so the test stops at the first wrong file instead of printing up to 65,000
    // failures. Each file holds its own number, so swapped contents are noticed.
    ASSERT_EQ(ReadText(dir_ / "out" / ManyName(i, '/')), std::to_string(i) + "\n") << i;
  }

  // Two names that differ only in case are found among them all.
  WriteText(product / "files" / "D129" / "F64999.TXT", "again");
  Result twice = Vlpack("build --stub stub.bin --output again.exe prod");
  EXPECT_EQ(twice.code, 1);
  EXPECT_NE(twice.err.find("(Windows ignores case); pack only one of them"), std::string::npos)
      << twice.err;
  // Two lines: one about the pair of names and one saying that the output was not written. The
  // clash is in a folder and a file name at once, D129/F64999.TXT against d129/f64999.txt.
  EXPECT_EQ(std::count(twice.err.begin(), twice.err.end(), '\n'), 2) << twice.err;
}

// --- Zstandard entries ---------------------------------------------------

namespace {

// The stream is the last part of an entry, so it begins streamSize bytes before the entry's end.
// This holds whatever the length of the name in front of it.
std::string StreamOf(const std::string& setup, const ArchiveEntry& entry) {
  return setup.substr(size_t(entry.offset + entry.entrySize - entry.streamSize), entry.streamSize);
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The Method column of each entry row of vlpack list.
std::vector<std::string> ListedMethods(const std::string& listing) {
  std::istringstream rows(listing);
  std::string header, row;
  std::getline(rows, header);
  // The column is found by its heading, so the helper keeps working when other columns change
  // their width. Reading stops at the total line, the one row that has no method.
  const size_t at = header.find("Method");
  std::vector<std::string> methods;
  while (std::getline(rows, row)) {
    if (row.find(" entries, ") != std::string::npos) break;
    std::istringstream field(row.substr(at));
    std::string method;
    field >> method;
    methods.push_back(method);
  }
  return methods;
}

// A setup of the given entries behind stub, sealed as build seals one
// whose entries use methods.
std::string SealedSetup(std::string stub, const std::vector<std::vector<uint8_t>>& entries,
                        uint32_t methods) {
  std::string archive;
  for (const auto& entry : entries) archive.append(entry.begin(), entry.end());
  // The CRC is taken over the entries as they are handed in, damaged or not. The seal then
  // matches, and a check gets past it to the fault inside the entry that the test is about. The
  // stub is a copy, so filling its record does not touch the caller's.
  const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  EXPECT_TRUE(FillSealWithMethods(reinterpret_cast<uint8_t*>(&stub[0]), uint32_t(stub.size()),
                                  uint32_t(archive.size()), crc, methods));
  return stub + archive;
}

// A frame made by the library with one parameter other than build's.
std::vector<uint8_t> LibraryFrame(const std::string& data, ZSTD_cParameter parameter, int value) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // The checksum is switched on first and the caller's parameter set after it. That order lets a
  // caller pass the checksum flag itself with 0 and get a frame without one.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, parameter, value);
  std::vector<uint8_t> frame(ZSTD_compressBound(data.size()));
  frame.resize(ZSTD_compress2(cctx, frame.data(), frame.size(), data.data(), data.size()));
  ZSTD_freeCCtx(cctx);
  return frame;
}

}  // namespace

// Packs four files with the plain zstd method, first at level 1 and then at the default level.
// After listing, checking and extracting them it opens the file itself and compares magic, piece
// table, seal and stream with what the encoder gives.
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
  // The script and the licence are packed with the chosen method too, so six rows and not four
  // read "zstd".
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
  // For a setup with zstd entries the seal holds the complement of the archive's CRC-32. The LZHUF
  // test further down shows the plain CRC in the same field.
  EXPECT_EQ(scan.seal.archiveCrc, ~plain);
  for (const ArchiveEntry& entry : scan.entries) {
    // The length of 4 is passed so that the zero byte after "VLZ" is compared as well; as an
    // ordinary C string it would end before it.
    EXPECT_EQ(setup.compare(size_t(entry.offset), 4, "VLZ\0", 4), 0) << entry.name;
    EXPECT_EQ(entry.method, kMethodZstd) << entry.name;
  }
  // Sorted ignoring case: big.bin, Demo.exe, empty.dat, Readme.txt.
  const std::string stream = StreamOf(setup, scan.entries[2]);
  ASSERT_EQ(scan.entries[2].name, "big.bin");
  // A file longer than one piece starts with a table whose first word is this magic. At offset 12
  // stands the number of pieces: two full ones and one of 123,457 bytes make 3.
  EXPECT_EQ(ReadLe32(reinterpret_cast<const uint8_t*>(stream.data())), kZstdPieceTableMagic);
  EXPECT_EQ(ReadLe32(reinterpret_cast<const uint8_t*>(stream.data()) + 12), 3u);
  // Byte for byte what the encoder gives for the same data and level. Together with the comparison
  // at level 19 below this shows that --level reaches the encoder.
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
  // Names not listed in the map are packed with LZHUF. The expected column is in archive order:
  // script, licence, then the files sorted without regard to case.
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
    // The callback is asked with the stored name, which for the script is Uninstal.inf and not
    // setup.inf. It holds a reference to the case, which lives longer than the options made in the
    // same round.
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
    // The seal's field must be 0 when no entry uses zstd, even though the choice was made for each
    // entry through the callback. Naming a method that is not used would shut out a stub that
    // could read the setup.
    EXPECT_EQ(seal.methods, c.methods.empty() ? 0u : kSealMethodZstd) << c.name;
    if (c.methods.empty()) {
      ASSERT_EQ(Vlpack("build --stub stub.bin --method lzhuf --output plain.exe prod").code, 0);
      // Choosing LZHUF for each entry must give the same file as --method lzhuf, with not one byte
      // telling the two ways apart.
      EXPECT_TRUE(ReadText(dir_ / "plain.exe") == setup) << c.name;
    }
  }
}

TEST_F(VlpackTool, DamagedOrHostileZstdEntriesAreRefused) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=2\r\n";
  const std::string text = RandomBytes(3000, 7), binary = RandomBytes(5000, 8);
  // The licence is left as LZHUF, so the good setup mixes methods. The last entry, b.bin, is the
  // one that most of the cases replace.
  const std::vector<std::vector<uint8_t>> good = {
      Entry("Uninstal.inf", script, kMethodZstd), Entry("License.txt", kLicence),
      Entry("a.txt", text, kMethodZstd), Entry("b.bin", binary, kMethodZstd)};
  WriteText(dir_ / "good.exe", SealedSetup(stub, good, kSealMethodZstd));
  // The setup with b.bin's entry holding the stream given, for the
  // unpacked size given.
  auto withBin = [&](const std::vector<uint8_t>& stream, uint64_t unpacked) {
    // Rebuilds and reseals the setup around a changed stream. MakeEntry takes the stream and the
    // claimed size as they are given, which lets a case pair a sound frame with a wrong size.
    EntryHeader header;
    header.name = "b.bin";
    header.method = kMethodZstd;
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
  // Copies of one sound frame, each spoiled in a single feature. The last four bytes of a frame
  // are its content checksum, so changing the final byte leaves the data itself readable.
  std::vector<uint8_t> checksum = frame, dictionary = frame, window = frame;
  checksum.back() ^= 0x01;
  // The lowest bits of the descriptor give the length of a dictionary ID. Setting 1 announces one
  // byte, which is then inserted at offset 5, where the ID stands when a single-segment frame has
  // no window byte.
  dictionary[4] |= 0x01;  // a 1-byte dictionary ID
  dictionary.insert(dictionary.begin() + 5, 0x07);
  window[4] &= ~0x20;     // no single segment: a window descriptor follows
  // The upper five bits of a window byte are an exponent added to 10: 14 gives 2^24, which is 16
  // MB. Clearing the single-segment bit above is what makes the decoder expect this byte.
  window.insert(window.begin() + 5, uint8_t(14 << 3));  // 16 MB
  std::vector<uint8_t> cut = frame;
  cut.resize(cut.size() - 1);
  std::vector<uint8_t> trailing = frame;
  trailing.push_back(0);
  // A large file's stream with one packed size of its table off by one.
  const std::string large = RandomBytes(kZstdPiece + 10, 9);
  std::vector<uint8_t> table =
      ZstdEncode(reinterpret_cast<const uint8_t*>(large.data()), large.size(), 1);
  // The first size after the table's head grows by one, so the sizes add up to one byte more than
  // the stream has. Nothing else is changed, and the frames are still whole.
  WriteLe32(table.data() + kZstdPieceTableHead, ReadLe32(table.data() + kZstdPieceTableHead) + 1);

  std::vector<std::vector<uint8_t>> wrongMagic = good;
  // The third letter of the entry's magic turns "VLZ" into "VLX". A seal that names zstd makes the
  // magic count, so this is an error here and not the mere warning of the last case.
  wrongMagic[3][2] = 'X';
  const std::string damaged = "vlpack: bad.exe: entry 4 (b.bin): its zstd stream is damaged: ";
  struct Case {
    const char* name;
    std::string image;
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
    // The expected line is searched for with its line end, so it must end exactly there. Other
    // lines may stand around it, such as the stream error that follows the warning in the case
    // without a method.
    EXPECT_NE(result.err.find(c.expected + "\n"), std::string::npos) << c.name << ":\n" << result.err;
    if (std::string(c.name).find("naming no method") != std::string::npos) {
      // With no method in the seal the entries are read as LZHUF. The report must not speak of
      // zstd at all, which shows that the magic did not change how they were read.
      EXPECT_EQ(result.err.find("zstd"), std::string::npos) << c.name << ": " << result.err;
    }
    // extract writes nothing of a damaged entry.
    fs::remove_all(dir_ / "out");
    Result extracted = Vlpack("extract -C out bad.exe");
    EXPECT_EQ(extracted.code, 1) << c.name;
    // Looks for b.bin alone. Entries before it may have been written where the fault was found
    // only while decoding.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "b.bin")) << c.name;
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
  // The modification times of the script, the licence and the files are part of the archive's
  // bytes. They are fixed here, because otherwise the CRC would change with each run.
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
    // The stub is left out of the comparison, so a new stub does not disturb the expected values.
    // The CRC covers the entry headers as well as the streams.
    const std::string archive = setup.substr(ImageLength(setup));
    const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
    // --best chooses other matches, so its output differs and has a value of its own. The two runs
    // without it use different stubs and must still give the same archive.
    const bool best = std::string(option).find("--best") != std::string::npos;
    // Taken from the tool as it was before methods, with and without --best.
    EXPECT_EQ(crc, best ? 0xB33D5791u : 0x6DF19ACDu) << option;
    SealRecord seal;
    ASSERT_TRUE(ReadSeal(reinterpret_cast<const uint8_t*>(setup.data()), ImageLength(setup), &seal));
    EXPECT_EQ(seal.methods, 0u) << option;
    // The field methods is 0 and the stored CRC is the plain one, not its complement, so such a
    // setup reads the same as one made before methods existed.
    EXPECT_EQ(seal.archiveCrc, crc) << option;
  }
}

TEST_F(VlpackTool, MethodOptionsAreCheckedAndZstdNeedsASealRecord) {
  Product({{"Demo.exe", "program"}});
  // An empty text means that the build must succeed. The block sizes lie at the ends of the range:
  // 1M is 1048576, so 1048575 is refused, and 256m passes where 257M does not. Levels run from 1
  // to 22, and "07" is read as 7.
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
      // Exit code 2 marks a wrong option, which is told before any file is touched. The refusals
      // further down depend on the stub's contents and give 1.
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
  // Changing one letter of the marker is enough: the record's bytes are still there, but a search
  // for it finds nothing.
  unsealed[marker] = 'X';
  WriteText(dir_ / "unsealed.bin", unsealed);
  // An earlier stub decodes LZHUF alone: its setup of zstd entries would
  // be refused by setup as damaged, so build refuses it first.
  // The stub as this vlpack's first zstd stubs were: zstd, but no blocks.
  std::string zstdOnly = ReadText(dir_ / "stub.bin");
  // Sets the low byte of the decodes field to a single method. The upper bytes are left alone, as
  // in the other stubs made this way.
  zstdOnly[zstdOnly.find("VLSEAL") + kSealDecodesOffset] = char(kSealMethodZstd);
  WriteText(dir_ / "zstd-stub.bin", zstdOnly);
  // The stub as it was before LZMA blocks: Zstandard and its blocks.
  std::string zstdBlocks = ReadText(dir_ / "stub.bin");
  zstdBlocks[zstdBlocks.find("VLSEAL") + kSealDecodesOffset] =
      char(kSealMethodZstd | kSealMethodBlocks);
  WriteText(dir_ / "blocks-stub.bin", zstdBlocks);
  // Here the method is asked for by name, so build must refuse and not choose another one. For
  // each stub the text says which method would work with it.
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
  // A script without shortcuts and copy modes, so that one file packs without any warning of its
  // own. What stands on stderr below can then be compared exactly with the line about the stub.
  WriteText(dir_ / "prod" / "setup.inf", "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\n");
  for (const auto& f : fallbacks) {
    Result built = Vlpack(std::string("build --stub ") + f.stub + " --output out.exe prod");
    EXPECT_EQ(built.code, 0) << f.stub;
    EXPECT_EQ(built.err, f.warning) << f.stub;
    Result chosen = Vlpack(std::string("build --stub ") + f.stub + " --method " + f.same +
                           " --output same.exe prod");
    EXPECT_EQ(chosen.code, 0) << f.stub << chosen.err;
    const std::string setup = ReadText(dir_ / "out.exe");
    // Both builds read the same unchanged files, so the default must give exactly the bytes of the
    // method it claims to have used. A warning that named the wrong method would fail here.
    EXPECT_TRUE(setup == ReadText(dir_ / "same.exe")) << f.stub;
    // Starts from zeros, and the result of ReadSeal is not looked at, because the setup made from
    // unsealed.bin has no record to read. Its methods are expected to be 0 like those of the LZHUF
    // stub.
    SealRecord seal{};
    ReadSeal(reinterpret_cast<const uint8_t*>(setup.data()), ImageLength(setup), &seal);
    EXPECT_EQ(seal.methods, f.methods) << f.stub;
  }
}

// `vlpack stub` reads what a stub decodes from its seal record, the field
// build trusts: each bit on its own, and what is no stub refused.
TEST_F(VlpackTool, StubSaysWhatItDecodes) {
  auto withDecodes = [&](const char* name, uint32_t decodes) {
    std::string stub = ReadText(dir_ / "stub.bin");
    const size_t record = stub.find("VLSEAL") + kSealDecodesOffset;
    // Writes the value as four little-endian bytes over the whole field, so no bit of the original
    // stub remains. That is how each capability can be shown on its own.
    for (int i = 0; i < 4; ++i) stub[record + i] = char(decodes >> (8 * i));
    WriteText(dir_ / name, stub);
  };
  withDecodes("zstd-stub.bin", kSealMethodZstd);
  withDecodes("lzma-stub.bin", kSealMethodZstd | kSealMethodBlocks | kSealMethodLzmaBlocks);
  withDecodes("signed-stub.bin", kSealReadsStubSigned);
  withDecodes("unicode-stub.bin", kSealUnicode);
  // The stub with one cleared byte loses the methods and Unicode but still reads signed stubs,
  // since that flag lies in another byte of the field. LZHUF is listed even when no bit is set.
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
    // The first line is compared up to the CRC, whose value changes with the stub. The lines after
    // it must match completely and are cut off at the first line end.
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
  // All three end with exit code 1 and an empty stdout, so nothing that looks like an answer is
  // printed for a file that is no stub.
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

// --- Zstandard blocks ----------------------------------------------------

namespace {

// The entries of a block of the given files (name, bytes), made as build
// makes them: the first holds the block's stream, the others none.
std::vector<std::vector<uint8_t>> BlockEntries(
    const std::vector<std::pair<std::string, std::string>>& files, int level = 3) {
  std::vector<BlockFile> parts;
  for (const auto& file : files) {
    // Holds pointers into the caller's strings and no copies. The strings live until the function
    // returns, which is longer than the encoder needs them.
    parts.push_back({reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size()});
  }
  const std::vector<uint8_t> stream = ZstdEncodeBlock(parts, level);
  std::vector<std::vector<uint8_t>> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    EntryHeader header;
    header.name = files[i].first;
    // The first file's entry carries the compressed stream of the whole block, the others an empty
    // one with just their name and unpacked size. Their order must be that of the parts given to
    // the encoder, as the decoder cuts the output apart by these sizes.
    header.method = i == 0 ? kMethodBlock : kMethodInBlock;
    entries.push_back(MakeEntry(header, files[i].second.size(), i == 0 ? stream : std::vector<uint8_t>()));
  }
  return entries;
}

// The Block column of each entry row of vlpack list.
std::vector<std::string> ListedBlocks(const std::string& listing) {
  std::istringstream rows(listing);
  std::string header, row;
  std::getline(rows, header);
  const size_t at = header.find("Block") + 5;  // right-aligned under it
  std::vector<std::string> blocks;
  while (std::getline(rows, row)) {
    if (row.find(" entries, ") != std::string::npos) break;
    // The column is right-aligned, so the value ends at or before the last letter of its heading.
    // The search goes left from there to the first character that is not blank, and then to the
    // blank before it, which gives "-" as well as numbers of any length.
    size_t start = row.find_last_not_of(' ', at - 1);
    size_t begin = row.find_last_of(' ', start) + 1;
    blocks.push_back(row.substr(begin, start + 1 - begin));
  }
  return blocks;
}

}  // namespace

TEST_F(VlpackTool, BlockSetupsListCheckAndExtractByteForByte) {
  // With 1 MB blocks: a.bin and b.txt share a block, c.bin (past 1 MB)
  // stays a zstd entry of its own, d.txt, e.bin and empty.dat (in payload
  // order) fill the next block, and f.bin, which would pass it, begins
  // the third.
  const std::string a = RandomBytes(600000, 21), text(300000, 't'), c = RandomBytes(1500000, 22),
                    d = "d\n" + text.substr(0, 1000), e = RandomBytes(900000, 23),
                    f = RandomBytes(200000, 24);
  // a.bin and b.txt make 900,000 bytes, below the 1,048,576 of a block. d.txt would still fit with
  // them, but c.bin in between closes the block. d.txt, e.bin and empty.dat make 901,002 bytes,
  // and f.bin with 200,000 more would go over the limit.
  fs::path product = Product({{"a.bin", a}, {"b.txt", text}, {"c.bin", c}, {"d.txt", d},
                              {"empty.dat", ""}, {"e.bin", e}, {"f.bin", f}},
                             "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\n");
  std::string error;
  ASSERT_TRUE(SetModifiedUtc(product / "files" / "d.txt", Utc(2021, 5, 6, 7, 8, 10), &error)) << error;
  // e.bin loses its write bits, so the attributes of a file in the middle of a block are tested.
  // It has no stream of its own, but its entry still carries its time and mode.
  fs::permissions(product / "files" / "e.bin", fs::perms::owner_write | fs::perms::group_write |
                  fs::perms::others_write, fs::perm_options::remove);
  // Both block methods lay their blocks out alike.
  const struct {
    // The magic letter and the seal differ between the two kinds, but the seal names zstd in both,
    // because the script, the licence and c.bin are plain zstd entries either way.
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
  // --level is given for both kinds. With lzma-blocks it acts on the entries that are packed as
  // plain zstd, which the comparison of c.bin at level 3 confirms.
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
  // Each kind extracts into a folder of its own, so no file of the first round is there to be
  // taken for a result of the second.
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
  // One letter for each of the nine entries: script, licence, then a.bin beginning a block and
  // b.txt continuing it, c.bin alone, d.txt with two that continue, and f.bin beginning the last
  // block. Entries marked C must have no stream.
  const char magics[] = {'Z', 'Z', kind.magic, 'C', 'Z', kind.magic, 'C', 'C', kind.magic};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(setup.compare(size_t(scan.entries[i].offset), 4, std::string("VL") + magics[i] + '\0'), 0) << i;
    if (magics[i] == 'C') {
      EXPECT_EQ(scan.entries[i].streamSize, 0u) << i;
    }
  }
  // Encodes the given files again with the library and compares the whole stream. An empty file
  // takes part in its block as well, hence the empty string in the second one.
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
    // Blocks may be finished in any order when several threads work on them. The file must still
    // be the same as the tool's, so a setup can be reproduced on another machine.
    EXPECT_TRUE(ReadText(dir_ / "threads.exe") == setup) << threads << " threads";
  }
  }
}

TEST_F(VlpackTool, DamagedBlocksAreRefusedAndNothingOfThemIsWrittenUnchecked) {
  const std::string stub = ReadText(dir_ / "stub.bin");
  const std::string script = "[Install]\r\nDefDir=C:\\Demo\r\nAppName=Demo\r\nFileNum=3\r\n";
  const std::string a = RandomBytes(3000, 31), b = RandomBytes(5000, 32);
  const std::vector<std::vector<uint8_t>> head = {Entry("Uninstal.inf", script, kMethodZstd),
                                                  Entry("License.txt", kLicence, kMethodZstd)};
  const std::vector<std::vector<uint8_t>> block = BlockEntries({{"a.bin", a}, {"b.bin", b}});
  const std::vector<uint8_t> last = Entry("z.txt", "last\n", kMethodZstd);
  // Puts the given entries behind a sound script and licence and seals the result after the damage
  // was done. The seal is therefore right, and what check reports comes from the block. The second
  // argument lets one case name fewer methods.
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
  // Overwrites one word of the block's table. The words in order are magic at 0, size at 4, count
  // at 8, unpacked size at 12 and then a check for each file, a.bin's at 16 and b.bin's at 20.
  auto edit = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> first = block[0];
    WriteLe32(first.data() + stream + at, value);
    return first;
  };
  auto flip = [&](std::vector<uint8_t> entry, size_t at) {
    entry[at] ^= 0x10;
    return entry;
  };
  // Changes the size that a continued entry claims. The files have 3000 and 5000 bytes, so 4999
  // makes the sum 7999 where the table says 8000.
  auto sized = [&](std::vector<uint8_t> entry, uint32_t unpacked) {
    WriteLe32(entry.data() + entry.size() - 4, unpacked);  // a VLC entry ends with it
    return entry;
  };
  const uint32_t checkA = ReadLe32(block[0].data() + stream + 16);
  const std::vector<uint8_t> orphan = block[1];
  // A continued entry with three bytes of stream of its own. Its name and size are right, so the
  // stream alone is what makes it invalid.
  const std::vector<uint8_t> withStream = [&] {
    EntryHeader header;
    header.name = "b.bin";
    header.method = kMethodInBlock;
    return MakeEntry(header, b.size(), {1, 2, 3});
  }();
  const std::string damaged = "vlpack: bad.exe: entry 3 (a.bin): its zstd block is damaged: ";
  // A fault in the table shows before anything is decoded, and extract then writes nothing at all.
  // A fault in the data shows during decoding, and the set names the files that were already
  // complete and checked by then. A count of 4 is too large because only three entries are left,
  // a.bin's own included.
  struct Case {
    const char* name;
    std::string image;
    std::string expected;         // a line of check's report
    bool table;                   // found before decoding: extract writes nothing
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
    // The missing output folder shows that the tables are judged for the whole setup first. Even
    // z.txt, which has nothing to do with the block, is not written in this case.
    if (c.table) {
      EXPECT_FALSE(fs::exists(dir_ / "out")) << c.name << ":\n" << extracted.err;
      continue;
    }
    for (const auto& file : std::vector<std::pair<std::string, std::string>>{{"a.bin", a}, {"b.bin", b}}) {
      // When the check of b.bin fails, a.bin has already passed its own and stays. When a.bin
      // fails, b.bin is not written either, although its bytes come from the same frame.
      if (c.written.count(file.first)) {
        EXPECT_TRUE(ReadText(dir_ / "out" / file.first) == file.second) << c.name << ": " << file.first;
      } else {
        EXPECT_FALSE(fs::exists(dir_ / "out" / file.first)) << c.name << ": " << file.first;
      }
    }
    // The entry behind the block has a stream of its own and is extracted although the block
    // failed. No temporary file may be left from the parts that were given up.
    EXPECT_EQ(ReadText(dir_ / "out" / "z.txt"), "last\n") << c.name;
    EXPECT_EQ(Leftovers(dir_ / "out"), std::vector<std::string>()) << c.name;
  }
}
