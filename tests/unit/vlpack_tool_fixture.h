// The fixture the tests of vlpack's commands share: the tool run as a
// program in a folder of its own, a product folder, the setups assembled
// entry by entry for damage build never makes, and the readers of what the
// tool prints.
#pragma once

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

#include "src/format/entry.h"
#include "src/format/image.h"
#include "src/format/method.h"
#include "src/format/seal.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/codec/zstd_codec.h"
#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/pack/archive_writer.h"
#include "tools/vlpack/pack/build.h"
#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/text_format.h"

struct Result {
  int code;
  std::string out;
  std::string err;
};

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Bytes from a small alphabet with repeats, so there is something to find.
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (i > 64 && random() % 3 == 0) ? bytes[i - 1 - random() % 64] : char(random() % 40);
  }
  return bytes;
}

// Where the stub image in image ends, as its headers say.
inline uint32_t ImageLength(const std::string& image) {
  return StubImageLength(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()),
                         image.size());
}

inline int64_t Utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

inline int64_t ModifiedUtc(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

inline bool Writable(const fs::path& path) {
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
    // The stub the tool ships, which check compares a setup's stub with.
    fs::copy_file(std::string(VL_OUT_DIR) + "/stub/i686/vlsetup.exe", dir_ / "stub.bin");
    // The same stub saying that it decodes LZHUF alone, as the earlier ones
    // did: build refuses it zstd entries.
    std::string stub = ReadText(dir_ / "stub.bin");
    const size_t record = stub.find("VLSEAL");
    if (record != std::string::npos) stub[record + kSealDecodesOffset] = 0;
    WriteText(dir_ / "lzhuf-stub.bin", stub);
  }

  void TearDown() override {
    if (std::getenv("VLPACK_TEST_KEEP")) return;  // for a look at what a test left
    // Extracted read-only files must not keep the folder from going.
    for (auto& entry : fs::recursive_directory_iterator(dir_)) {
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
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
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
    fs::path product = dir_ / "prod";
    WriteText(product / "setup.inf", script);
    WriteText(product / "License.txt", kLicence);
    fs::create_directories(product / "files");
    for (const auto& file : files) WriteText(product / "files" / file.first, file.second);
    return product;
  }

  fs::path dir_;
};

// A setup assembled entry by entry, for damage that build never makes.
inline std::string Assemble(const std::string& stub, const std::vector<std::vector<uint8_t>>& entries) {
  std::string image = stub;
  for (const auto& entry : entries) image.append(entry.begin(), entry.end());
  return image;
}

inline std::vector<uint8_t> Entry(const std::string& name, const std::string& data,
                           int method = kMethodLzhuf) {
  EntryHeader header;
  header.name = name;
  header.method = method;
  header.stamp.date = (40 << 9) | (6 << 5) | 15;
  return EncodeEntry(header, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// Files whose name starts like a temporary output in folder.
inline std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  for (auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".vlpack-") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Starts the tool without waiting for it.
inline pid_t Start(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = VLPACK_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copy = arguments;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A product of 65,000 small files, d000/f00000.txt to d129/f64999.txt, 500
// a folder, each holding its own number.
const int kManyFiles = 65000;

inline std::string ManyName(int i, char separator) {
  char name[32];
  std::snprintf(name, sizeof name, "d%03d%cf%05d.txt", i / 500, separator, i);
  return name;
}

// --- Zstandard entries ---------------------------------------------------

inline std::string StreamOf(const std::string& setup, const ArchiveEntry& entry) {
  return setup.substr(size_t(entry.offset + entry.entrySize - entry.streamSize), entry.streamSize);
}

inline std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The Method column of each entry row of vlpack list.
inline std::vector<std::string> ListedMethods(const std::string& listing) {
  std::istringstream rows(listing);
  std::string header, row;
  std::getline(rows, header);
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
inline std::string SealedSetup(std::string stub, const std::vector<std::vector<uint8_t>>& entries,
                        uint32_t methods) {
  std::string archive;
  for (const auto& entry : entries) archive.append(entry.begin(), entry.end());
  const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  EXPECT_TRUE(FillSealWithMethods(reinterpret_cast<uint8_t*>(&stub[0]), uint32_t(stub.size()),
                                  uint32_t(archive.size()), crc, methods));
  return stub + archive;
}

// A frame made by the library with one parameter other than build's.
inline std::vector<uint8_t> LibraryFrame(const std::string& data, ZSTD_cParameter parameter, int value) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, parameter, value);
  std::vector<uint8_t> frame(ZSTD_compressBound(data.size()));
  frame.resize(ZSTD_compress2(cctx, frame.data(), frame.size(), data.data(), data.size()));
  ZSTD_freeCCtx(cctx);
  return frame;
}

// --- Zstandard blocks ----------------------------------------------------

// The entries of a block of the given files (name, bytes), made as build
// makes them: the first holds the block's stream, the others none.
inline std::vector<std::vector<uint8_t>> BlockEntries(
    const std::vector<std::pair<std::string, std::string>>& files, int level = 3) {
  std::vector<BlockFile> parts;
  for (const auto& file : files) {
    parts.push_back({reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size()});
  }
  const std::vector<uint8_t> stream = ZstdEncodeBlock(parts, level);
  std::vector<std::vector<uint8_t>> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    EntryHeader header;
    header.name = files[i].first;
    header.method = i == 0 ? kMethodBlock : kMethodInBlock;
    entries.push_back(MakeEntry(header, files[i].second.size(), i == 0 ? stream : std::vector<uint8_t>()));
  }
  return entries;
}

// The Block column of each entry row of vlpack list.
inline std::vector<std::string> ListedBlocks(const std::string& listing) {
  std::istringstream rows(listing);
  std::string header, row;
  std::getline(rows, header);
  const size_t at = header.find("Block") + 5;  // right-aligned under it
  std::vector<std::string> blocks;
  while (std::getline(rows, row)) {
    if (row.find(" entries, ") != std::string::npos) break;
    size_t start = row.find_last_not_of(' ', at - 1);
    size_t begin = row.find_last_of(' ', start) + 1;
    blocks.push_back(row.substr(begin, start + 1 - begin));
  }
  return blocks;
}
