// Rules for the names stored in archive entries: setup appends them to the
// install directory, so they must be relative Windows paths that stay inside
// it and that Windows can create.
#pragma once

#include <string>

#include "tools/vlpack/pack/case_fold.h"

// Why a stored name could write outside the target folder (absolute, with a
// drive, climbing with "..", empty parts); empty when it cannot.
std::string UnsafeNameReason(const std::string& name);

// Every reason setup could not place a file under this name: the unsafe
// cases, characters and device names Windows refuses, names over 255 bytes.
// Empty when the name is fine.
std::string BadNameReason(const std::string& name);

// A link target or stored name in one spelling: backslashes, folded case.
std::string ComparableName(const std::string& name);
