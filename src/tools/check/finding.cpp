/*
 * Puts findings in report order, writes them as text or JSON, and tells whether any is an error.
 */
#include "tools/check/finding.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

namespace tools::check {

void Sort(std::vector<Finding>& findings, const std::vector<std::string>& files) {
  std::map<std::string, std::size_t> order;
  // The size is taken before the insertion, so it is the file's position. A repeated name keeps
  // its first position and leaves no gap: a, b, a gives 0 and 1.
  for (const auto& f : files) order.emplace(f, order.size());
  const auto rank = [&](const Finding& f) {
    const auto it = order.find(f.file);
    const std::size_t known = it == order.end() ? order.size() : it->second;
    // Compared from left to right: false sorts before true, which puts the world's findings last.
    // Files not in the list share the position after the known ones, so their names decide between
    // them.
    return std::tuple(f.file.empty(), known, it == order.end() ? f.file : std::string(), f.line);
  };
  std::stable_sort(findings.begin(), findings.end(),
                   [&](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
}

std::string Text(const Finding& f) {
  std::string place = f.file.empty() ? "world" : f.file;
  if (!f.file.empty() && f.line > 0) place += ":" + std::to_string(f.line);
  return place + ": " + (f.level == Level::kError ? "error" : "warning") + ": " + f.message;
}

std::string Json(const Finding& f) {
  // The ordered type keeps the keys as inserted; a default-made value is written as null.
  nlohmann::ordered_json j;
  j["file"] = f.file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(f.file);
  j["line"] = f.file.empty() || f.line <= 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(f.line);
  j["level"] = f.level == Level::kError ? "error" : "warning";
  j["message"] = f.message;
  // Zone files are not required to be UTF-8; JSON is.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool HasErrors(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.level == Level::kError; });
}

}  // namespace tools::check
