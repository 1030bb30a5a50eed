// Number formats shared by the tool's messages and tables.
#pragma once

#include <cstdint>
#include <string>

// 1234567 -> "1,234,567".
std::string Thousands(uint64_t value);

// Packed size as a share of the unpacked size, "35.7%"; "-" for nothing.
std::string Ratio(uint64_t packed, uint64_t unpacked);
