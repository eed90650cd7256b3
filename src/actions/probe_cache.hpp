#pragma once
// The answers of program probes, kept in probe-cache.json while the files that decide them are
// unchanged. Only a speed-up: a file that cannot be read or written is treated as empty, and a
// lost update between two processes costs one probe, so no lock is taken.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel {

class ProbeCache {
 public:
  // Empty when the file is missing, unreadable, invalid or written by another version.
  [[nodiscard]] static ProbeCache load();

  // The kept answer of `probe` when it was kept under the same key.
  [[nodiscard]] const nlohmann::json* find(std::string_view probe, const std::vector<std::string>& key) const;
  void put(const std::string& probe, std::vector<std::string> key, nlohmann::json answer);
  void drop(std::string_view probe);

  // Writes the file (0600, atomically, creating the data folder) when anything changed.
  void save() const;

 private:
  struct Entry {
    std::vector<std::string> key;
    nlohmann::json answer;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  bool changed_ = false;
};

}  // namespace korvel
