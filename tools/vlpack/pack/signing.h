// Signing inside the build (`vlpack build --sign CMD`): the maker's signing
// command run on the stub image before it is packed, so that the
// uninstaller setup writes is signed too, then on the finished setup. The
// layout is the seal's (src/format/seal.h): the stub's signature record
// and the signed image's tail lie between the stub image and the archive.
#pragma once

#include <string>
#include <vector>

#include "tools/vlpack/file_io.h"
#include "tools/vlpack/pending_file.h"

// The mark in the command line that names the file to sign in place.
extern const char* const kSignedFileMark;  // "{file}"

// Marks a stub image (before it is sealed) as one whose signature its setup
// carries: the seal's layout field. Returns why it cannot be (no seal
// record, or an earlier stub that does not read that layout), changing
// nothing; empty when it is marked.
std::string MarkStubSigned(std::vector<uint8_t>* stub);

// Makes output the signed setup of packed: the setup as built, whose stub
// (stub, sealed and marked) comes first. Signs a copy of the stub image
// with command, writes that image with its signature's record and tail
// before packed's archive, signs the whole with command, checks that each
// signing changed nothing but what a signature changes, and puts the
// setup in place. *size gets its size. False, with *error saying what
// failed (a failing command's exit status and output), when any step
// fails; then nothing is left behind.
bool WriteSignedSetup(const std::string& command, const std::vector<uint8_t>& stub,
                      PendingFile* packed, const fs::path& output, uint64_t* size,
                      std::string* error);
