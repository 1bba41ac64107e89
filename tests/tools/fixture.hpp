#pragma once

#include <filesystem>
#include <map>
#include <string>

// A temporary data directory holding the given zone files, removed with it.
namespace toolstest {

class DataDir {
 public:
  explicit DataDir(const std::map<std::string, std::string>& zoneFiles);
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace toolstest
