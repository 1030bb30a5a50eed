// Payload files that cannot be written, as a user meets them: a file held
// open by another program, a full disk, an install folder that went away.
// Setup names the file and offers Retry and Cancel; Retry once the cause is
// gone installs everything, Cancel takes back what the run placed and says
// that nothing was installed. The drives F: (a 4 MB tmpfs) and M: (a folder
// that does not exist) are mapped by scripts/wine-test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "tests/wine/bad_input.h"
#include "tests/wine/fixture.h"
#include "tests/wine/setup_flow.h"

using namespace fixture;
using bad::Message;

namespace {

// The program group goes inside the Windows directory here, where the
// checks of its logs and leftovers look for it.
::testing::Environment* const kStartMenu =
    ::testing::AddGlobalTestEnvironment(new flow::WindowsDirStartMenu);

const char kName[] = "Blocked";
const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Where the drives of scripts/wine-test lie, as Windows paths; "" when the
// harness did not say.
std::string DrivesFolder() {
  const char* unix = std::getenv("VL_TEST_DRIVES");
  if (!unix) return "";
  std::string path = std::string("Z:") + unix;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string Random(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// One obstacle: where setup installs, what stands in the way (set up before
// setup starts, or while the wizard is on its last page), how the user
// takes it away, and which file it stops.
struct Obstacle {
  std::string label;
  const char* drive;  // must be mapped, or the case is skipped; "" for C:
  std::function<std::string(const std::string& dir)> target;
  std::vector<Entry> payload;
  std::string blocked;  // name below the target
  std::function<void(const std::string& target)> arrange;
  std::function<void(const std::string& target)> beforeFinish;
  std::function<void(const std::string& target)> remove;
  std::vector<std::string> before;  // names in the target before the run
  // Retried, the files after the blocked one would meet the full disk too.
  bool cancelOnly = false;
  // Files after the blocked one are on their way while it fills the disk:
  // those written before its space is given back meet the full disk too,
  // however fast the writes. Each is named in its turn, and retried.
  bool alsoBlocked = false;
};

void PrintTo(const Obstacle& c, std::ostream* out) { *out << c.label; }

HANDLE held = INVALID_HANDLE_VALUE;

const std::string kBig = Random(2 << 20, 3);

Entry Zstd(const std::string& name, const std::string& content) {
  Entry entry{name, content};
  entry.method = kMethodZstd;
  return entry;
}

// The same files as one block of method (kMethodBlock, kMethodLzmaBlock):
// a file that cannot be written is named when its block is taken back, and
// a retry decodes the block again for that file alone.
std::vector<Entry> InBlock(std::vector<Entry> files, int method) {
  for (size_t i = 0; i < files.size(); ++i) files[i].method = i ? kMethodInBlock : method;
  return files;
}

// G: as F:, large enough for a file of Zstandard pieces: filled all but
// its last megabyte once the Where page has found room.
void FillG(const std::string&) { WriteBytes("G:\\filler.bin", std::string(47 << 20, 'f')); }
void EmptyG(const std::string& target) {
  RemoveTree(target);
  DeleteFileA("G:\\filler.bin");
}

// Small files in folders, then one that the disk cannot take, then more:
// those after it are on their way, several at once, when it fails.
std::vector<Entry> AmidMany() {
  std::vector<Entry> files;
  for (int i = 0; i < 48; ++i) {
    if (i == 16) files.push_back({"big.bin", kBig});
    files.push_back({"d" + std::to_string(i % 4) + "\\f" + std::to_string(i) + ".txt",
                     "file " + std::to_string(i) + std::string(i, '.')});
  }
  return files;
}

// a.txt stands in the target with other bytes, held open by another
// program without sharing, until the user closes it.
void HoldA(const std::string& target) {
  CreateDirectoryA(target.c_str(), nullptr);
  WriteBytes(target + "\\a.txt", "old");
  held = CreateFileA((target + "\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  EXPECT_NE(held, INVALID_HANDLE_VALUE);
}

void ReleaseA(const std::string&) {
  CloseHandle(held);
  held = INVALID_HANDLE_VALUE;
}

std::vector<Obstacle> Obstacles() {
  std::vector<Obstacle> obstacles = {
      {"a file held open without sharing", "",
       [](const std::string& dir) { return dir + "\\target"; },
       {{"sub\\one.txt", "one"}, {"a.txt", "new", DosDate(2020, 6, 15), DosTime(9, 30, 0), 0x21},
        {"b.txt", "b"}},
       "a.txt",
       HoldA, nullptr, ReleaseA,
       {"a.txt"}},
      {"a full disk", "F:", [](const std::string&) { return std::string("F:\\App"); },
       {{"sub\\one.txt", "one"}, {"big.bin", kBig}, {"b.txt", "b"}},
       "big.bin",
       // Filled once the Where page has found room for the files.
       [](const std::string&) { DeleteFileA("F:\\filler.bin"); },
       [](const std::string&) { WriteBytes("F:\\filler.bin", std::string(3 << 20, 'f')); },
       [](const std::string&) { DeleteFileA("F:\\filler.bin"); }},
      {"a full disk amid many files", "F:", [](const std::string&) { return std::string("F:\\App"); },
       AmidMany(), "big.bin",
       [](const std::string& target) {
         // What the case before installed on the small drive goes first.
         RemoveTree(target);
         DeleteFileA("F:\\filler.bin");
       },
       [](const std::string&) { WriteBytes("F:\\filler.bin", std::string(3 << 20, 'f')); },
       [](const std::string&) { DeleteFileA("F:\\filler.bin"); }, {}, false, true},
      // The pieces of one file meet the full disk on several threads; the
      // file is named once, when its last piece is back.
      {"a full disk under a large file's pieces", "G:",
       [](const std::string&) { return std::string("G:\\App"); },
       {{"sub\\one.txt", "one"}, {"b.txt", "b"}, Zstd("pieces.bin", Random(9 << 20, 4))},
       "pieces.bin", EmptyG, FillG, [](const std::string&) { DeleteFileA("G:\\filler.bin"); }},
      // A file that fails while a large file's pieces are handed on, more
      // of them than there are places for jobs: cancelled there, the
      // pieces on their way are waited for and their file taken away.
      {"a full disk before a large file's pieces", "G:",
       [](const std::string&) { return std::string("G:\\App"); },
       {{"b.txt", "b"}, {"big.bin", kBig}, Zstd("many.bin", std::string(36 << 20, 'z'))},
       "big.bin", EmptyG, FillG, [](const std::string&) { DeleteFileA("G:\\filler.bin"); }, {},
       true},
      {"an install folder that went away", "M:",
       [](const std::string&) { return std::string("M:\\App"); },
       {{"sub\\one.txt", "one"}, {"b.txt", "b"}},
       "sub\\one.txt",
       // There while the wizard checks it, gone when Finish is pressed.
       [](const std::string&) { CreateDirectoryA((DrivesFolder() + "\\drive_m").c_str(), nullptr); },
       [](const std::string&) { RemoveDirectoryA((DrivesFolder() + "\\drive_m").c_str()); },
       [](const std::string&) { CreateDirectoryA((DrivesFolder() + "\\drive_m").c_str(), nullptr); }},
  };
  // The cases of a block, for each block method.
  for (int method : {kMethodBlock, kMethodLzmaBlock}) {
    const std::string kind = method == kMethodBlock ? " (Zstandard)" : " (LZMA)";
    auto label = [&](const std::string& text) { return text + kind; };
    obstacles.insert(obstacles.end(), {
        {label("a file of a block held open"), "",
         [](const std::string& dir) { return dir + "\\target"; },
         InBlock({{"sub\\one.txt", "one"},
                  {"a.txt", "new", DosDate(2020, 6, 15), DosTime(9, 30, 0), 0x21},
                  {"b.txt", "b"}},
                 method),
         "a.txt",
         HoldA, nullptr, ReleaseA,
         {"a.txt"}},
        {label("a full disk amid a block's files"), "F:",
         [](const std::string&) { return std::string("F:\\App"); }, InBlock(AmidMany(), method),
         "big.bin",
         [](const std::string& target) {
           RemoveTree(target);
           DeleteFileA("F:\\filler.bin");
         },
         [](const std::string&) { WriteBytes("F:\\filler.bin", std::string(3 << 20, 'f')); },
         [](const std::string&) { DeleteFileA("F:\\filler.bin"); }, {}, false, true},
    });
  }
  return obstacles;
}

std::string CannotWrite(const std::string& path) {
  return "Setup cannot write the file\n" + path +
         "\nIt may be in use or read-only, or the disk may be full.";
}

class WriteFailure : public ::testing::TestWithParam<std::tuple<Obstacle, bool>> {};

TEST_P(WriteFailure, NamesTheFileThenRetriesOrTakesBackTheRun) {
  const Obstacle& c = std::get<0>(GetParam());
  const bool retry = std::get<1>(GetParam());
  if (c.drive[0] && !Exists(std::string(c.drive) + "\\") && c.drive != std::string("M:")) {
    GTEST_SKIP() << c.drive << " is not mapped (scripts/wine-test could not mount it)";
  }
  if (c.drive == std::string("M:") && DrivesFolder().empty()) {
    GTEST_SKIP() << "M: is not mapped (not run by scripts/wine-test)";
  }
  const std::string dir = TestDir();
  const std::string target = c.target(dir);
  bad::RemoveProduct(kName);
  const std::string exe =
      bad::WriteProductSetup(dir, bad::Script(kName, target, std::to_string(c.payload.size()),
                                              "[Links]\r\nlinka=b.txt\r\nlinkfilea=B.LNK\r\n"),
                             c.payload);
  c.arrange(target);
  flow::Run run = flow::StartSetup(exe);
  flow::AnswerQuestion(run, std::string(kName) + " Setup", true);
  ASSERT_TRUE(flow::WalkWizard(run, "", c.beforeFinish ? [&] { c.beforeFinish(target); }
                                                       : std::function<void()>()));
  Message blocked = {"VLSetup", CannotWrite(target + "\\" + c.blocked), retry ? IDRETRY : IDCANCEL};
  if (retry) blocked.first = [&] { c.remove(target); };
  if (retry) {
    // Only a file after the blocked one, and only where the case says so.
    size_t at = 0;
    while (at < c.payload.size() && c.payload[at].name != c.blocked) ++at;
    auto after = [&](const std::string& caption, const std::string& text) {
      for (size_t i = at + 1; c.alsoBlocked && i < c.payload.size(); ++i) {
        if (caption == "VLSetup" && text == CannotWrite(target + "\\" + c.payload[i].name)) return true;
      }
      return false;
    };
    bad::ExpectMessagesThenExit(run.process, {blocked, bad::Completion(kName)}, after);
    for (const Entry& file : c.payload) {
      EXPECT_EQ(ReadBytes(target + "\\" + file.name), file.content) << file.name;
    }
    std::vector<std::string> log = LogLines(target + "\\Uninstal.inf");
    ASSERT_GE(log.size(), c.payload.size());
    for (size_t i = 0; i < c.payload.size(); ++i) {
      EXPECT_EQ(log[i].substr(log[i].find('=') + 1), target + "\\" + c.payload[i].name);
    }
  } else {
    bad::ExpectMessagesThenExit(
        run.process, {blocked, {"Setup Error", "Setup was cancelled. Nothing was installed."}});
    c.remove(target);
    // What stood there before stays as it was; what the run made is gone.
    if (c.before.empty()) {
      EXPECT_FALSE(Exists(target));
    } else {
      EXPECT_EQ(Listing(target), c.before);
      EXPECT_EQ(ReadBytes(target + "\\a.txt"), "old");
      EXPECT_EQ(Attributes(target + "\\a.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    }
    EXPECT_FALSE(Exists(dir + "\\Uninstal.inf"));
    EXPECT_FALSE(Exists(dir + "\\License.txt"));
    EXPECT_FALSE(Exists(bad::GroupFolder(kName)));
    EXPECT_FALSE(flow::RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallList) + kName));
  }
  if (held != INVALID_HANDLE_VALUE) {
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
  bad::RemoveProduct(kName);
}

std::vector<std::tuple<Obstacle, bool>> Runs() {
  std::vector<std::tuple<Obstacle, bool>> runs;
  for (const Obstacle& obstacle : Obstacles()) {
    // Cancel first: the retry leaves the product on the small drive.
    runs.emplace_back(obstacle, false);
    if (!obstacle.cancelOnly) runs.emplace_back(obstacle, true);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure, ::testing::ValuesIn(Runs()),
    [](const ::testing::TestParamInfo<std::tuple<Obstacle, bool>>& info) {
      return std::to_string(info.index) + (std::get<1>(info.param) ? "_Retry" : "_Cancel");
    });

}  // namespace
