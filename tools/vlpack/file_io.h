// File access for the maker's tool: whole-file reads and writes, the few
// facts a setup stores about a file, and setting them back on extraction.
// With pending_file.cpp and the console output here, the only files with
// platform calls; the rest of the tool is plain C++17.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A path as the user should read it in a message.
std::string Display(const fs::path& path);

// The program's arguments (after the program name) as UTF-8 text; on
// Windows taken from the wide command line so any file name survives.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A path from an argument of ProgramArguments.
fs::path ArgumentPath(const std::string& argument);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen with the platform's full path support; errno explains a failure.
FilePtr OpenFile(const fs::path& path, const char* mode);

// The text of errno for messages.
std::string LastErrorText();

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* data, std::string* error);
bool ReadWholeFile(const fs::path& path, std::string* data, std::string* error);

// Why path cannot be written as a new output: an existing link, device,
// pipe or folder there (which a rename would replace or could not), or a
// missing folder. Empty when it can.
std::string OutputProblem(const fs::path& path);

// True when both name the same existing file (also through links).
bool SameFile(const fs::path& a, const fs::path& b);

struct FileFacts {
  uint64_t size = 0;
  int64_t modifiedUtc = 0;  // seconds since 1970-01-01 UTC
  bool readOnly = false;    // no write permission for anyone
};
bool GetFileFacts(const fs::path& path, FileFacts* facts, std::string* error);

bool SetModifiedUtc(const fs::path& path, int64_t utcSeconds, std::string* error);

// Applies an MS-DOS attribute byte: read-only takes away write permission;
// on Windows hidden, system and archive are set too.
bool ApplyDosAttributes(const fs::path& path, uint8_t attributes, std::string* error);

// The running program's own file, for finding the stub beside it.
fs::path SelfPath();

bool StderrIsTerminal();

// The processor cores this process may run on (its affinity), at least 1.
unsigned UsableCores();

// path quoted for the system's shell (sh, or cmd.exe on Windows).
std::string ShellQuoted(const fs::path& path);

// Runs line with the system's shell, its standard output and error into
// *output. Returns its exit status (128 + the signal's number where a
// signal ended it), -1 when it could not be started.
int RunCommand(const std::string& line, std::string* output);

// A stored name (backslashes, 8-bit text) from a relative path, and back.
std::string StoredNameOf(const fs::path& relative);
fs::path PathOfStoredName(const std::string& stored);

// A stored name as the user should read it: the text itself where it is
// UTF-8 or ASCII; on Windows a name in the code page's bytes as the
// characters that code page gives it.
std::string ShownName(const std::string& stored);

// The tool writes UTF-8 to std::cout and std::cerr. While this lives, a
// Windows console they go to gets the text through the console's wide
// calls, so that it shows every character whatever its code page; a file
// or pipe gets the UTF-8 bytes, and so does every stream elsewhere.
class ConsoleOutput {
 public:
  ConsoleOutput();
  ~ConsoleOutput();  // writes what is left and restores the streams
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 private:
  class Writer;
  std::unique_ptr<Writer> out_, err_;
};
