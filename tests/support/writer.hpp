#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "has/descriptive.hpp"

namespace support {

// Stands in for a connection: keeps every write, in order, each its own copy;
// the structured messages of the packages it was made to take; and, in order,
// what it was told about hiding input ("hide", "show") among its writes
// ("write"). Thread-safe, so players written to from several threads can share one.
class FakeWriter : public has::Writer {
 public:
  has::WriteResult Write(std::string_view data) override;
  void HideInput(bool hidden) override;
  bool Supports(std::string_view package) override;
  void SendData(std::string_view message, std::string_view json) override;

  std::vector<std::string> Writes() const;
  // The writes so far, forgotten afterwards.
  std::vector<std::string> Take();
  // From now on the writer takes the structured messages of package.
  void Accept(std::string_view package);
  // The structured messages so far ("Message json"), forgotten afterwards.
  std::vector<std::string> TakeData();
  // The writes and hiding events so far, forgotten afterwards.
  std::vector<std::string> TakeEvents();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;    // guarded by mu_
  std::vector<std::string> packages_;  // guarded by mu_
  std::vector<std::string> data_;      // guarded by mu_
  std::vector<std::string> events_;    // guarded by mu_
};

}  // namespace support
