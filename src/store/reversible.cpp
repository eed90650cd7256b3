#include "store/reversible.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "store/write_lock.hpp"

namespace korvel {

namespace {

long long unix_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

std::string millisecond_stamp() {
  using namespace std::chrono;
  auto since_epoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (since_epoch < 0) since_epoch = 0;
  auto days = floor<std::chrono::days>(sys_time<milliseconds>(milliseconds(since_epoch)));
  year_month_day date{days};
  hh_mm_ss time{sys_time<milliseconds>(milliseconds(since_epoch)) - days};
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d-%03d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

ReversibleFile::ReversibleFile(fs::path file, FilePolicy policy)
    : file_(std::move(file)), policy_(std::move(policy)) {}

fs::path ReversibleFile::pristine_path() const { return policy_.folder / policy_.pristine_name; }

std::optional<fs::path> ReversibleFile::missing_marker_path() const {
  if (!policy_.missing_marker_name) return std::nullopt;
  return policy_.folder / *policy_.missing_marker_name;
}

bool ReversibleFile::has_first_state() const {
  auto marker = missing_marker_path();
  return path_exists(pristine_path()) || (marker && path_exists(*marker));
}

Status ReversibleFile::keep_first_state() const {
  std::lock_guard lock(write_lock());
  if (has_first_state()) return {};
  const bool exists = path_exists(file_);
  auto marker = missing_marker_path();
  if (!exists && !marker) return {};
  if (auto made = create_dirs(policy_.folder); !made) return made;
  if (!exists) return platform::write_file(*marker, "", 0600);
  auto bytes = read_file_bytes(file_);
  if (!bytes) return std::unexpected(bytes.error());
  return publish_file(pristine_path(), *bytes);
}

Result<fs::path> ReversibleFile::take_backup() const {
  std::lock_guard lock(write_lock());
  if (!policy_.backups) return std::unexpected(invalid("This file keeps no backups"));
  const BackupNames& names = *policy_.backups;
  if (auto made = create_dirs(policy_.folder); !made) return std::unexpected(made.error());
  const bool exists = path_exists(file_);
  std::string content;
  if (exists) {
    auto bytes = read_file_bytes(file_);
    if (!bytes) return std::unexpected(bytes.error());
    content = std::move(*bytes);
  }
  std::string stamp = names.clock == BackupClock::Seconds ? std::to_string(unix_seconds())
                                                          : millisecond_stamp();
  return write_unique_file(policy_.folder, names.prefix + stamp,
                           exists ? names.extension : "missing", content);
}

Status ReversibleFile::replace(std::string_view content) const {
  std::lock_guard lock(write_lock());
  return atomic_replace(file_, content, policy_.working);
}

Result<fs::path> ReversibleFile::write_guarded(std::string_view content) const {
  std::lock_guard lock(write_lock());
  if (auto kept = keep_first_state(); !kept) return std::unexpected(kept.error());
  auto backup = take_backup();
  if (!backup) return backup;
  if (auto replaced = replace(content); !replaced) return std::unexpected(replaced.error());
  return backup;
}

Result<std::optional<fs::path>> ReversibleFile::restore() const {
  std::lock_guard lock(write_lock());
  if (auto marker = missing_marker_path(); marker && path_exists(*marker)) {
    if (entry_exists(file_)) {
      if (auto removed = remove_file(file_); !removed) return std::unexpected(removed.error());
    }
    return std::optional<fs::path>(*marker);
  }
  fs::path pristine = pristine_path();
  if (!path_exists(pristine)) return std::optional<fs::path>();
  auto text = read_text_file(pristine);
  if (!text) return std::unexpected(text.error());
  if (auto replaced = replace(*text); !replaced) return std::unexpected(replaced.error());
  return std::optional<fs::path>(pristine);
}

}  // namespace korvel
