/*
 * Reads whole files in binary mode through istreambuf_iterator, so no newlines are translated; a
 * file that cannot be opened gives an empty result.
 */
#include "common/testing/files.h"

#include <fstream>
#include <iterator>

namespace q2::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace q2::testing
