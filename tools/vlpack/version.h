#pragma once

// Shown by --version.
const char* const kVlpackVersion = "1.0.0";
