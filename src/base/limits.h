// Every fixed capacity of the stub's texts and paths, side by side: the
// buffers are fixed throughout. Each counts characters with the
// terminator, as UTF-16 counts them (src/base/crt.h: bytes of the code
// page where there are no wide calls), so a text beyond ASCII meets the
// same limit as an ASCII one; its buffer holds TextRoom(capacity) bytes.
#pragma once

#include <stdint.h>

// The bytes a text of capacity units, terminator included, takes in UTF-8:
// at most three a unit (a surrogate pair, two units, takes four).
constexpr uint32_t TextRoom(uint32_t capacity) { return 3 * capacity - 2; }

// The setup state's texts, and most buffers a text passes through.
const unsigned kTextCapacity = 256;
// The install directory: up to 259 characters.
const unsigned kDirCapacity = 260;
// A message built for a box or the step log.
const unsigned kMessageCapacity = 512;

// Payload-file mode builds its path in the caller's buffer of this size.
const unsigned kTextPathCapacity = 256;
// Room for any path the extractor builds (the install directory holds 259
// characters).
const unsigned kPathBufferSize = 260;
// The program's own path is taken into a buffer of this size.
const unsigned kOwnPathCapacity = 256;

// Setup logs paths of up to 255 characters (a payload path, or the script
// in an install directory of 242), one more than the script's other texts
// are read with; a log path is read whole into this many units.
const unsigned kLogPathCapacity = 256;
// Script text values are read with this limit, terminator included: at
// most 254 characters arrive and a longer value is cut.
const unsigned kScriptTextLimit = 255;
