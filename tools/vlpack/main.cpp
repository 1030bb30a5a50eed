// vlpack: the maker's tool. This file only reads the command line and
// prints what the library reports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "src/format/image.h"
#include "src/format/seal.h"
#include "src/format/zstd_block.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/help_texts.h"
#include "tools/vlpack/pack/build.h"
#include "tools/vlpack/pack/signing.h"
#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/text_format.h"
#include "tools/vlpack/version.h"

namespace {

// Thrown for a mistake in the command line. It does not derive from std::exception, so main needs
// a handler of its own for it, which ends the run with kExitUsage instead of kExitProblem.
struct UsageError {
  std::string message;
};

// A subcommand's arguments: options (with or without a value) and the rest.
struct Arguments {
  // Keyed by the option's name with its dashes, such as "--level". A missing key means the option
  // was not given; "--level=" stores an empty value, which still counts as given.
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positional;
};

// Options of a subcommand: name -> whether it takes a value.
using OptionSpec = std::map<std::string, bool>;

// Sorts the arguments after the command name (args[0], hence the start at 1) into values, flags
// and positionals, which may come mixed in any order. Whatever the spec does not allow throws
// UsageError, so a caller gets only names it listed.
Arguments Parse(const std::string& command, const std::vector<std::string>& args,
                const OptionSpec& spec) {
  Arguments parsed;
  bool optionsEnd = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    // A lone "-" is shorter than two characters and so counts as positional. After "--" everything
    // does, which lets a file name begin with a dash.
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    size_t equals = arg.find('=');
    // Only long options are split, and at the first equals sign: "--level=19" gives "--level" and
    // "19", and a value may hold further equals signs. "-C=dir" stays whole and fails the lookup
    // below.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    auto option = spec.find(arg);
    if (option == spec.end()) {
      throw UsageError{command + ": unknown option " + arg + " (see vlpack " + command + " --help)"};
    }
    if (!option->second) {
      if (hasValue) throw UsageError{command + ": " + arg + " takes no value"};
      parsed.flags.insert(arg);
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) throw UsageError{command + ": " + arg + " needs a value"};
      // The next argument is taken whatever it looks like, even with a leading dash, and the
      // increment keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // An option with a value may come once, so neither value silently wins. A repeated flag does
    // no harm, since the set keeps one.
    if (parsed.values.count(arg)) throw UsageError{command + ": " + arg + " given twice"};
    parsed.values[arg] = value;
  }
  return parsed;
}

void RequirePositional(const std::string& command, const Arguments& parsed, size_t count,
                       const char* what) {
  if (parsed.positional.size() != count) {
    throw UsageError{command + ": expects " + what + " (see vlpack " + command + " --help)"};
  }
}

// The architecture a Windows image is built for, as the build names it.
std::string MachineName(const std::vector<uint8_t>& image) {
  PeFacts pe;
  // ReadPeFacts answers with a text that is empty on success, so a text that is not empty means
  // the headers could not be read.
  if (!ReadPeFacts(image.data(), image.size(), &pe).empty()) return "not a Windows program";
  if (pe.machine == 0x14C) return "i686";
  if (pe.machine == 0x8664) return "x86_64";
  char other[32];
  // Other machines are shown by number in four hex digits, so 0xAA64 reads "machine AA64".
  std::snprintf(other, sizeof other, "machine %04X", pe.machine);
  return other;
}

// Prints the gathered findings to the error output and hands code back unchanged, so that a
// command can end with one return statement.
int Report(const Diagnostics& diagnostics, int code) {
  for (const Diagnostic& item : diagnostics.Items()) {
    std::cerr << "vlpack: " << FormatDiagnostic(item) << "\n";
  }
  return code;
}

// Turns the arguments into BuildOptions, then runs the build. The method is settled first because
// the checks of --level, --block-size and --best depend on it, and every usage error is thrown
// before BuildSetup is called.
int RunBuild(const std::vector<std::string>& args) {
  Arguments parsed = Parse("build", args,
                           {{"--stub", true}, {"--script", true}, {"--license", true},
                            {"--output", true}, {"--root", true}, {"--best", false},
                            {"--method", true}, {"--level", true}, {"--block-size", true},
                            {"--sign", true}, {"--help", false}});
  // Tested before the other checks, so help is shown without a product folder. Parse has already
  // run, though, so an unknown option beside --help is still an error.
  if (parsed.flags.count("--help")) {
    std::cout << kBuildHelp;
    return kExitOk;
  }
  BuildOptions options;
  // An option that was not given becomes an empty path, which the checks further down read as
  // absent.
  auto path = [&](const char* name) {
    auto found = parsed.values.find(name);
    return found == parsed.values.end() ? fs::path() : ArgumentPath(found->second);
  };
  options.stub = path("--stub");
  options.script = path("--script");
  options.license = path("--license");
  options.output = path("--output");
  options.root = path("--root");
  options.mode = parsed.flags.count("--best") ? LzhufEncodeMode::Best : LzhufEncodeMode::Default;
  // Keeps apart a method the user named and the one filled in: "--method zstd-blocks" and no
  // --method at all give the same method but differ in this field.
  options.methodByDefault = !parsed.values.count("--method");
  const std::string method =
      options.methodByDefault ? "zstd-blocks" : parsed.values["--method"];
  if (method == "zstd-blocks") {
    options.method = kMethodBlock;
  } else if (method == "lzma-blocks") {
    options.method = kMethodLzmaBlock;
  } else if (method == "zstd") {
    options.method = kMethodZstd;
  } else if (method == "lzhuf") {
    options.method = kMethodLzhuf;
  } else {
    throw UsageError{"build: --method " + method +
                     ": not a method; give zstd-blocks (the default), lzma-blocks, zstd or lzhuf"};
  }
  if (parsed.values.count("--level")) {
    const std::string& level = parsed.values["--level"];
    if (options.method == kMethodLzhuf) {
      throw UsageError{"build: --level applies to the zstd methods; LZHUF has --best"};
    }
    // The limit of two digits keeps std::stoi from throwing. Anything else, such as "fast" or
    // "007", becomes 0 and goes to the same range check as a number.
    const bool digits = !level.empty() && level.size() <= 2 &&
                        std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; });
    options.zstdLevel = digits ? std::stoi(level) : 0;
    if (options.zstdLevel < kZstdMinLevel || options.zstdLevel > kZstdMaxLevel) {
      throw UsageError{"build: --level " + level + ": not a zstd level; give a number from " +
                       std::to_string(kZstdMinLevel) + " to " + std::to_string(kZstdMaxLevel)};
    }
  }
  if (parsed.values.count("--block-size")) {
    const std::string& size = parsed.values["--block-size"];
    // Asks the method chosen above, so the answer is the same wherever --block-size stands on the
    // command line.
    if (!StartsBlock(options.method)) {
      throw UsageError{"build: --block-size applies to --method zstd-blocks and lzma-blocks"};
    }
    if (!ParseBlockSize(size, &options.blockSize)) {
      // The shift by 20 turns the limit from bytes into the M units the message speaks of.
      throw UsageError{"build: --block-size " + size + ": not a block size; give bytes, or a " +
                       "number with K, M or G, from 1M to " + std::to_string(kZstdMaxBlock >> 20) +
                       "M"};
    }
  }
  // This also turns away --best without --method, because the method is then zstd-blocks.
  if (options.method != kMethodLzhuf && parsed.flags.count("--best")) {
    throw UsageError{"build: --best applies to --method lzhuf; the zstd methods take --level "
                     "(default " + std::to_string(kZstdDefaultLevel) + ")"};
  }
  if (parsed.values.count("--sign")) {
    options.signCommand = parsed.values["--sign"];
    // Only the presence of the mark is checked here; the command is not run or parsed at this
    // point.
    if (options.signCommand.find(kSignedFileMark) == std::string::npos) {
      throw UsageError{std::string("build: --sign: the command names no ") + kSignedFileMark +
                       ", the file it signs in place (see vlpack build --help)"};
    }
  }
  // The reproducible-builds convention: no time stored later than this.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    const std::string text = epoch;
    // Twelve digits fit easily in a long long, so std::stoll cannot overflow. A minus sign fails
    // the digit test, which rules out times before 1970. An unset or empty variable never gets
    // here and leaves latestTime as it was.
    if (text.size() > 12 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      throw UsageError{"build: SOURCE_DATE_EPOCH=" + text +
                       ": not a time; give seconds since 1970-01-01 UTC"};
    }
    options.latestTime = std::stoll(text);
  }
  options.progress = StderrIsTerminal();
  // Findings of the build are printed as they are reported, while the other commands gather theirs
  // in Diagnostics and print them at the end through Report.
  options.report = [](const Diagnostic& item) {
    std::cerr << "vlpack: " << FormatDiagnostic(item) << "\n";
  };
  // Either --script or --license selects the named-files form, and then all three options are
  // required. --output alone does not select it, since a product folder may be built to a chosen
  // output too.
  const bool named = !options.script.empty() || !options.license.empty();
  if (named) {
    if (options.script.empty() || options.license.empty() || options.output.empty()) {
      throw UsageError{"build: the named-files form needs --script, --license and --output "
                       "(see vlpack build --help)"};
    }
    // In this form the positionals are files, and their order on the command line is kept.
    for (const std::string& file : parsed.positional) options.files.push_back(ArgumentPath(file));
  } else {
    RequirePositional("build", parsed, 1, "a product folder, or --script, --license and --output");
    if (!options.root.empty()) throw UsageError{"build: --root applies to named files only"};
    options.productDir = ArgumentPath(parsed.positional[0]);
  }

  BuildResult result;
  // result.output can be empty after a failure, so the closing line names the file only when there
  // is a name to show.
  if (!BuildSetup(options, &result)) {
    std::cerr << "vlpack: " << (result.output.empty() ? std::string("nothing written")
                                                      : Display(result.output) + ": not written")
              << "\n";
    return kExitProblem;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", result.seconds);
  // The stub's bytes are taken off before the ratio, so that it measures the archive alone:
  // 1,000,000 bytes in and 450,000 out with a stub of 50,000 compares 400,000 with 1,000,000.
  std::cout << Display(result.output) << ": " << result.files << " files, "
            << Thousands(result.bytesIn) << " bytes in, " << Thousands(result.bytesOut)
            << " bytes out (archive " << Ratio(result.bytesOut - result.stubBytes, result.bytesIn)
            << " of the input), " << seconds << "\n";
  return kExitOk;
}

// The commands draw their bar only where a person watches the error output.
ShowProgress ProgressOnTerminal() {
  return StderrIsTerminal() ? ShowProgress::kYes : ShowProgress::kNo;
}

int RunList(const std::vector<std::string>& args) {
  Arguments parsed = Parse("list", args, {{"--help", false}});
  if (parsed.flags.count("--help")) {
    std::cout << kListHelp;
    return kExitOk;
  }
  RequirePositional("list", parsed, 1, "one setup program");
  Diagnostics problems;
  int code = ListSetup(ArgumentPath(parsed.positional[0]), std::cout, &problems);
  // Flushed before Report writes to the error output, so that the listing comes first when both go
  // to the same terminal.
  std::cout.flush();
  return Report(problems, code);
}

int RunExtract(const std::vector<std::string>& args) {
  Arguments parsed = Parse("extract", args, {{"-C", true}, {"--force", false}, {"--help", false}});
  if (parsed.flags.count("--help")) {
    std::cout << kExtractHelp;
    return kExitOk;
  }
  RequirePositional("extract", parsed, 1, "one setup program");
  // Without -C the files go to the current directory.
  fs::path dir = parsed.values.count("-C") ? ArgumentPath(parsed.values["-C"]) : fs::path(".");
  Diagnostics problems;
  int code = ExtractSetup(ArgumentPath(parsed.positional[0]), dir,
                          parsed.flags.count("--force") ? Replace::kYes : Replace::kNo,
                          ProgressOnTerminal(), &problems);
  return Report(problems, code);
}

int RunCheck(const std::vector<std::string>& args) {
  Arguments parsed = Parse("check", args, {{"--help", false}});
  if (parsed.flags.count("--help")) {
    std::cout << kCheckHelp;
    return kExitOk;
  }
  RequirePositional("check", parsed, 1, "one setup program");
  Diagnostics problems;
  int code = CheckSetup(ArgumentPath(parsed.positional[0]), std::cout, ProgressOnTerminal(),
                        &problems);
  // As in RunList, the results must be out before the problems are printed.
  std::cout.flush();
  return Report(problems, code);
}

int RunEncode(const std::vector<std::string>& args) {
  Arguments parsed = Parse("encode", args, {{"--best", false}, {"--help", false}});
  if (parsed.flags.count("--help")) {
    std::cout << kEncodeHelp;
    return kExitOk;
  }
  RequirePositional("encode", parsed, 2, "IN and OUT");
  Diagnostics problems;
  // No method is asked for, since this command only makes LZHUF streams; --best therefore needs no
  // check against a method as it does in build.
  LzhufEncodeMode mode = parsed.flags.count("--best") ? LzhufEncodeMode::Best : LzhufEncodeMode::Default;
  int code = EncodeFile(ArgumentPath(parsed.positional[0]), ArgumentPath(parsed.positional[1]), mode,
                        ProgressOnTerminal(), &problems);
  return Report(problems, code);
}

int RunDecode(const std::vector<std::string>& args) {
  Arguments parsed = Parse("decode", args, {{"--help", false}});
  if (parsed.flags.count("--help")) {
    std::cout << kDecodeHelp;
    return kExitOk;
  }
  RequirePositional("decode", parsed, 2, "IN and OUT");
  Diagnostics problems;
  int code = DecodeFile(ArgumentPath(parsed.positional[0]), ArgumentPath(parsed.positional[1]),
                        ProgressOnTerminal(), &problems);
  return Report(problems, code);
}

// Separates a file that could not be opened or read from one that was read but whose headers are
// not a stub's, because the callers word the two differently.
enum class StubRead { kOk, kUnreadable, kNotStub };

// Reads the stub image at path whole into image; the headers first, so
// that whatever lies there is read whole only when it is a stub. On
// kUnreadable, error says why; on kNotStub, problem says what its headers
// show, and size is the file's.
StubRead ReadStubImage(const fs::path& path, std::vector<uint8_t>* image, std::string* error,
                       uint64_t* size) {
  SetupReader reader;
  if (!reader.Open(path, error)) return StubRead::kUnreadable;
  *size = reader.Size();
  // A file shorter than the head is read to its end and no further. The minimum is taken in 64
  // bits before the cast, so the size of a huge file is not cut off where size_t is narrower.
  image->resize(static_cast<size_t>(std::min<uint64_t>(reader.Size(), kImageHeadSize)));
  if (!reader.ReadAt(0, image->data(), image->size())) {
    *error = "cannot read: " + LastErrorText();
    return StubRead::kUnreadable;
  }
  *error = StubImageProblem(image->data(), image->size(), reader.Size());
  // The text doubles as the verdict: empty means the headers are a stub's. On kNotStub, image
  // holds only the head.
  if (!error->empty()) return StubRead::kNotStub;
  return ReadWholeFile(path, image, error) ? StubRead::kOk : StubRead::kUnreadable;
}

// The version and the stub `build` would use without --stub, named by path
// and CRC-32, so that a report can say exactly what made a setup. Without
// a stub the version is printed all the same, with status 1.
int RunVersion() {
  std::cout << "vlpack " << kVlpackVersion << "\n";
  fs::path stub = FindDefaultStub();
  if (stub.empty()) {
    std::cout << "default stub: none found (looked for " << DefaultStubPlacesText()
              << "); build needs --stub FILE\n";
    return kExitProblem;
  }
  // No line end yet: each case below finishes this line with its own text.
  std::cout << "default stub: " << Display(stub);
  std::vector<uint8_t> image;
  std::string error;
  uint64_t size = 0;
  switch (ReadStubImage(stub, &image, &error, &size)) {
    case StubRead::kUnreadable:
      std::cout << ": " << error << "\n";
      return kExitProblem;
    case StubRead::kNotStub:
      std::cout << " (" << Thousands(size) << " bytes: not a stub image)\n";
      return kExitProblem;
    case StubRead::kOk:
      break;
  }
  char crc[16];
  // The checksum covers the whole image, as in RunStub, so the values the two commands print can
  // be compared.
  std::snprintf(crc, sizeof crc, "%08X", Crc32(0, image.data(), image.size()));
  std::cout << " (" << MachineName(image) << ", CRC-32 " << crc << ")\n";
  return kExitOk;
}

// What a stub image reads, from the decodes field its build set in its
// seal record: the one place that says which setups it can install.
int RunStub(const std::vector<std::string>& args) {
  Arguments parsed = Parse("stub", args, {{"--help", false}});
  if (parsed.flags.count("--help")) {
    std::cout << kStubHelp;
    return kExitOk;
  }
  RequirePositional("stub", parsed, 1, "one stub image");
  const fs::path path = ArgumentPath(parsed.positional[0]);
  std::vector<uint8_t> image;
  std::string error;
  uint64_t size = 0;
  Diagnostics problems;
  const StubRead read = ReadStubImage(path, &image, &error, &size);
  SealRecord seal;
  if (read == StubRead::kNotStub) {
    problems.Error(Display(path), "not a stub image: " + error);
  } else if (read == StubRead::kUnreadable) {
    problems.Error(Display(path), error);
  } else if (!ReadSeal(image.data(), uint32_t(image.size()), &seal)) {
    // ReadSeal is reached only after kOk, because in the other cases image does not hold the whole
    // file.
    problems.Error(Display(path), "holds no seal record: not a stub that vlpack packs");
  } else {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", Crc32(0, image.data(), image.size()));
    std::cout << Display(path) << ": " << MachineName(image) << " stub image, "
              << Thousands(image.size()) << " bytes, CRC-32 " << crc << "\n";
    // As --method names them; LZHUF every stub decodes.
    std::cout << "decodes: lzhuf";
    // Each bit is tested on its own, so any mix can appear: with the first two set the line reads
    // "decodes: lzhuf zstd zstd-blocks".
    if (seal.decodes & kSealMethodZstd) std::cout << " zstd";
    if (seal.decodes & kSealMethodBlocks) std::cout << " zstd-blocks";
    if (seal.decodes & kSealMethodLzmaBlocks) std::cout << " lzma-blocks";
    std::cout << "\nUnicode text: " << (seal.decodes & kSealUnicode ? "yes" : "no")
              << "\nsigned before packing (build --sign): "
              << (seal.decodes & kSealReadsStubSigned ? "yes" : "no") << "\n";
  }
  // The exit code comes from the findings themselves, since no library call here returns one.
  return Report(problems, problems.HasErrors() ? kExitProblem : kExitOk);
}

// Picks the subcommand by args[0] and passes args on whole, which is why Parse skips the first
// element.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"no command (see vlpack --help)"};
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kMainHelp;
    return kExitOk;
  }
  if (command == "--version") return RunVersion();
  // A new subcommand needs its entry here and a function of this signature.
  static const std::map<std::string, int (*)(const std::vector<std::string>&)> commands = {
      {"build", RunBuild},     {"list", RunList},     {"extract", RunExtract},
      {"check", RunCheck},     {"encode", RunEncode}, {"decode", RunDecode},
      {"stub", RunStub}};
  auto found = commands.find(command);
  if (found == commands.end()) throw UsageError{"unknown command " + command + " (see vlpack --help)"};
  return found->second(args);
}

}  // namespace

int main(int argc, char** argv) {
  // Made outside the try block, so it still exists while the handlers below print their messages.
  ConsoleOutput console;
  try {
    return Run(ProgramArguments(argc, argv));
  } catch (const UsageError& error) {
    std::cerr << "vlpack: " << error.message << "\n";
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Must stand before the std::exception handler, which would otherwise catch it as its base
    // class. The text is a literal, so no string has to be allocated when memory has run out.
    std::cerr << "vlpack: out of memory\n";
    return kExitProblem;
  } catch (const std::exception& error) {
    std::cerr << "vlpack: " << error.what() << "\n";
    return kExitProblem;
  }
}
