// Forced into a second build of the decoder for the fuzzer: the bit reader's
// word is as wide as a pointer, so on this 64-bit host only this build takes
// the 32-bit paths that the i686 stub runs.
#pragma once
#include <stdint.h>
#define uintptr_t uint32_t
