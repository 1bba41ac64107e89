#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "attr/attr.hpp"
#include "has/has.hpp"

// Small worlds for the command tests: rooms linked by exits, players whose
// output is captured, things to look at.
namespace cmdtest {

// Every write a player's connection would have received, and the structured
// messages of the packages it was made to take.
class Capture : public has::Writer {
 public:
  has::WriteResult Write(std::string_view data) override;
  std::vector<std::string> Writes() const;
  // The writes so far, forgotten afterwards.
  std::vector<std::string> Take();

  void Take(std::string_view package);
  bool Supports(std::string_view package) override;
  void SendData(std::string_view message, std::string_view json) override;
  // The structured messages so far ("Message json"), forgotten afterwards.
  std::vector<std::string> TakeData();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;    // guarded by mu_
  std::vector<std::string> packages_;  // guarded by mu_
  std::vector<std::string> data_;      // guarded by mu_
};

// A player thing with its captured output.
struct Player {
  std::shared_ptr<has::Thing> thing;
  std::shared_ptr<Capture> out;
};

// What a player receives for one delivery: the bytes and the prompt.
std::string Prompted(std::string_view delivery);
// What an observer receives for one delivery of the given messages.
std::string Heard(std::string_view messages);

// A world builder that also cleans up after itself: it takes the players it
// made out of the player list and frees every thing it made.
class World : public ::testing::Test {
 protected:
  ~World() override;

  // A location: Name, Description (when given), Inventory, Exits.
  std::shared_ptr<has::Thing> Room(std::string_view name, std::string_view description = "");
  // Links a to b in direction d, and b back to a the opposite way.
  static void Link(const std::shared_ptr<has::Thing>& a, has::Direction d, const std::shared_ptr<has::Thing>& b);
  // A thing with Name, Alias and further attributes.
  std::shared_ptr<has::Thing> Item(std::string_view name, std::vector<std::string> aliases,
                                   std::vector<std::shared_ptr<has::Attribute>> more = {});
  // A player with Name, Alias, Description, Inventory and a captured Player,
  // placed in room (when given) and entered in the player list.
  Player NewPlayer(std::string_view name, const std::shared_ptr<has::Thing>& room = nullptr);
  // Adds t to the inventory of container and enables it there; returns t.
  static std::shared_ptr<has::Thing> Put(const std::shared_ptr<has::Thing>& container,
                                         const std::shared_ptr<has::Thing>& t);
  static bool Holds(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t);

 private:
  std::vector<std::shared_ptr<has::Thing>> made_;
  std::vector<std::shared_ptr<has::Thing>> players_;
};

}  // namespace cmdtest
