/*
 * Writes the given zone files, byte for byte, into the zones folder of a randomly named temporary
 * directory, and deletes the whole tree when the object is destroyed.
 */
#include "fixture.hpp"

#include <fstream>
#include <random>

namespace toolstest {

namespace fs = std::filesystem;

DataDir::DataDir(const std::map<std::string, std::string>& zoneFiles) {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("hearth-tools-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_ / "zones");
  for (const auto& [name, text] : zoneFiles) std::ofstream(dir_ / "zones" / name, std::ios::binary) << text;
}

DataDir::~DataDir() { fs::remove_all(dir_); }

}  // namespace toolstest
