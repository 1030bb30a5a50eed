// The product's files as the setup will carry them: where each comes from,
// the name it is stored under, and the order of the payload.
#pragma once

#include <string>
#include <vector>

#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/script/ini_text.h"

struct PayloadFile {
  fs::path source;
  std::string storedName;  // relative Windows path, backslashes
};

// Files named on the command line, in the order given; a folder stands for
// the files below it, sorted by stored name. Stored names are the paths
// relative to root.
void CollectListedFiles(const std::vector<fs::path>& files, const fs::path& root,
                        std::vector<PayloadFile>* out, Diagnostics* problems);

// Every file below folder, sorted by stored name (ignoring case), stored
// relative to folder.
void CollectFolder(const fs::path& folder, std::vector<PayloadFile>* out, Diagnostics* problems);

// Sorts by stored name: case folded first, bytes to break ties.
void SortByStoredName(std::vector<PayloadFile>* files);

// Applies the maker's [Files] section (filea=NAME puts NAME first, and so
// on; the files it does not name fill the remaining places in their order).
void ApplyFilesSection(const IniText& script, const std::string& scriptLabel,
                       std::vector<PayloadFile>* files, Diagnostics* problems);

// Stored names setup cannot place, duplicates, and names that collide with
// the licence and the script that setup moves into the install directory.
void CheckStoredNames(const std::vector<PayloadFile>& files, Diagnostics* problems);
