// Number formats shared by the tool's messages and tables.
#pragma once

#include <cstdint>
#include <string>

// True when a size fits the archive's 32-bit size fields. A function, so a
// 32-bit build does not warn that a size_t always fits.
inline bool FitsIn32Bits(uint64_t size) { return (size >> 32) == 0; }

// 1234567 -> "1,234,567".
std::string Thousands(uint64_t value);

// Packed size as a share of the unpacked size, "35.7%"; "-" for nothing.
std::string Ratio(uint64_t packed, uint64_t unpacked);
