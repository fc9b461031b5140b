#pragma once
// Whole files read back for comparison in tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace q2::testing {

// The file's bytes; empty when it cannot be opened.
std::string read_file(const std::filesystem::path& path);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace q2::testing
