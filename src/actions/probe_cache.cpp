/*
 * Keeps probe answers between runs as one JSON document. Loading builds a map in memory, lookups
 * answer only when the caller's key equals the stored one, and changes to the map set a mark
 * without which saving does nothing. The map has no lock of its own, so threads that share a cache
 * must take turns on it.
 */
#include "actions/probe_cache.hpp"

#include <mutex>

#include "base/constants.hpp"
#include "platform/files.hpp"
#include "store/data_files.hpp"
#include "store/files.hpp"

namespace korvel {

namespace {

constexpr std::size_t kMaxCacheBytes = 1u << 20;

// Two statuses of one process would share the working file's name.
std::mutex g_save_mutex;

}  // namespace

ProbeCache ProbeCache::load() {
  ProbeCache cache;
  // Asks for one byte past the limit, so a longer head proves the file too big without reading the
  // rest.
  auto head = platform::read_file_head(probe_cache_path(), kMaxCacheBytes + 1);
  if (!head || head->size() > kMaxCacheBytes) return cache;
  auto doc = nlohmann::json::parse(*head, nullptr, false);
  // A failed parse yields a discarded value, which is no object. That test must come first,
  // because value() throws on anything but an object.
  if (!doc.is_object() || doc.value("version", nlohmann::json()) != kVersion) return cache;
  auto probes = doc.find("probes");
  if (probes == doc.end() || !probes->is_object()) return cache;
  for (const auto& [name, entry] : probes->items()) {
    if (!entry.is_object() || !entry.contains("answer")) continue;
    auto key = entry.find("key");
    if (key == entry.end() || !key->is_array()) continue;
    Entry kept;
    bool valid = true;
    for (const auto& line : *key) {
      if (!line.is_string()) {
        valid = false;
        break;
      }
      kept.key.push_back(line.get<std::string>());
    }
    // One key line that is no string drops the whole entry, since a shortened key could match a
    // state it was not kept for.
    if (!valid) continue;
    kept.answer = entry["answer"];
    cache.entries_.emplace(name, std::move(kept));
  }
  return cache;
}

const nlohmann::json* ProbeCache::find(std::string_view probe, const std::vector<std::string>& key) const {
  auto entry = entries_.find(probe);
  if (entry == entries_.end() || entry->second.key != key) return nullptr;
  // Points into the map: a later put or drop of this probe changes or frees the answer, so copy it
  // before that can happen.
  return &entry->second.answer;
}

void ProbeCache::put(const std::string& probe, std::vector<std::string> key, nlohmann::json answer) {
  auto entry = entries_.find(probe);
  // Storing the same answer again leaves changed_ alone and spares a rewrite.
  if (entry != entries_.end() && entry->second.key == key && entry->second.answer == answer) return;
  entries_[probe] = Entry{std::move(key), std::move(answer)};
  changed_ = true;
}

void ProbeCache::drop(std::string_view probe) {
  auto entry = entries_.find(probe);
  if (entry == entries_.end()) return;
  entries_.erase(entry);
  changed_ = true;
}

void ProbeCache::save() const {
  if (!changed_) return;
  nlohmann::json probes = nlohmann::json::object();
  for (const auto& [name, entry] : entries_) probes[name] = {{"key", entry.key}, {"answer", entry.answer}};
  const nlohmann::json doc = {{"version", kVersion}, {"probes", std::move(probes)}};
  // Invalid UTF-8 in an answer is replaced here, where the default handler would throw.
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  std::lock_guard hold(g_save_mutex);
  const auto target = probe_cache_path();
  if (!platform::create_dirs(target.parent_path(), 0700)) return;
  // Not write_text_atomic: that clears every working file beside the target, which only a
  // holder of the write lock may do.
  const auto working = working_temp_path(target);
  if (!platform::write_file(working, text, 0600) || !platform::rename_file(working, target)) {
    (void)platform::remove_file(working);
  }
}

}  // namespace korvel
