/*
 * Keeps the first state of a file, takes stamped copies of it, replaces it and puts it back, as
 * its policy directs. A guarded write runs in a fixed order: first state, backup, then
 * replacement, so a failure in either copy leaves the file unchanged. Restoring reads the first
 * state and hands it to put_back, where an absent content means deletion. Methods that write take
 * the write lock themselves and call each other while holding it, so the lock must allow nested
 * acquisition; staging leaves locking to its caller. Copies are compared with the newest one to
 * avoid duplicates.
 */
#include "store/reversible.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "store/write_lock.hpp"

namespace korvel {

namespace {

long long unix_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

std::string seconds_stamp() { return std::to_string(unix_seconds()); }

// Splits the time into whole days and the remainder within the day. For example, 90061005 ms is
// day 1 plus 3661005 ms, which gives "19700102-010101-005". The zero-padded fields make names sort
// in time order.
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

fs::path ReversibleFile::first_state_path() const {
  // The marker wins when both are there.
  if (auto marker = missing_marker_path(); marker && path_exists(*marker)) return *marker;
  return pristine_path();
}

// An empty optional means the file was absent at first, which differs from an empty string, a file
// that existed with no bytes. With neither marker nor pristine copy, the read fails and its error
// is returned.
Result<std::optional<std::string>> ReversibleFile::first_content() const {
  if (auto marker = missing_marker_path(); marker && path_exists(*marker)) {
    return std::optional<std::string>();
  }
  auto bytes = read_file_bytes(pristine_path());
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

Status ReversibleFile::keep_first_state() const {
  if (has_first_state()) return {};
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  // Checked again because another process may have kept a first state while this one waited for
  // the lock.
  if (has_first_state()) return {};
  const bool exists = path_exists(file_);
  auto marker = missing_marker_path();
  // Without a marker name there is no way to record absence, so this succeeds with nothing kept
  // and has_first_state() stays false.
  if (!exists && !marker) return {};
  if (auto made = create_dirs(policy_.folder); !made) return made;
  std::string bytes;
  if (exists) {
    auto read = read_file_bytes(file_);
    if (!read) return std::unexpected(read.error());
    bytes = std::move(*read);
  }
  // Published without replacing: a first state that is there already is never overwritten.
  auto kept = publish_file(exists ? pristine_path() : *marker, bytes);
  // Another writer published first; its first state stands, and that counts as success.
  if (!kept && kept.error().kind == ErrorKind::AlreadyExists) return {};
  return kept;
}

namespace {

// Two copies' names, later first: stamps compare as numbers, and a copy that write_unique_file
// numbered ("<stamp>-2") came after the one without a number ("<stamp>"), so "S-10" > "S-2" > "S".
bool later_name(std::string_view a, std::string_view b) {
  // The extension must go before comparing: '.' sorts after '-', so "100.json" would otherwise
  // rank later than "100-2.json".
  a = a.substr(0, a.rfind('.'));
  b = b.substr(0, b.rfind('.'));
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t i_end = i, j_end = j;
      while (i_end < a.size() && digit(a[i_end])) ++i_end;
      while (j_end < b.size() && digit(b[j_end])) ++j_end;
      std::string_view x = a.substr(i, i_end - i), y = b.substr(j, j_end - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // Without leading zeros, the longer run of digits is the larger number, so "10" beats "2".
      // Comparing text this way cannot overflow, however long the stamp.
      if (x.size() != y.size()) return x.size() > y.size();
      if (x != y) return x > y;
      i = i_end;
      j = j_end;
    } else {
      if (a[i] != b[j]) return a[i] > b[j];
      ++i;
      ++j;
    }
  }
  // One name is now a prefix of the other, and the one with text left is later: "100-2" has two
  // characters over "100". Equal names give false.
  return a.size() - i > b.size() - j;
}

}  // namespace

// A folder that is missing or cannot be opened sets ec at once, so the loop is skipped and the
// result is empty.
std::optional<fs::path> newest_named(const fs::path& dir, const std::string& prefix) {
  std::optional<fs::path> newest;
  fs::file_time_type newest_time{};
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = path_string(entries->path().filename());
    if (!name.starts_with(prefix) || name.find(".part-") != std::string::npos) continue;
    // Kept apart from ec so that one entry without a readable time, such as a file just deleted,
    // is skipped instead of ending the scan.
    std::error_code time_ec;
    auto time = fs::last_write_time(entries->path(), time_ec);
    if (time_ec) continue;
    // File systems with coarse times give copies of one second the same time: the name decides.
    if (!newest || time > newest_time ||
        (time == newest_time && later_name(name, path_string(newest->filename())))) {
      newest = entries->path();
      newest_time = time;
    }
  }
  return newest;
}

namespace {

std::string stamp_for(BackupClock clock) {
  return clock == BackupClock::Seconds ? seconds_stamp() : millisecond_stamp();
}

}  // namespace

Result<fs::path> ReversibleFile::take_backup() const {
  if (!policy_.backups) return std::unexpected(invalid("This file keeps no backups"));
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  const BackupNames& names = *policy_.backups;
  if (auto made = create_dirs(policy_.folder); !made) return std::unexpected(made.error());
  const bool exists = path_exists(file_);
  std::string content;
  if (exists) {
    auto bytes = read_file_bytes(file_);
    if (!bytes) return std::unexpected(bytes.error());
    content = std::move(*bytes);
  }
  // An absent file is backed up as an empty ".missing" file. The extension check below keeps that
  // apart from a backup of a file that existed but was empty, since their bytes are equal.
  const std::string extension = exists ? names.extension : "missing";
  // A pass that keeps failing must not fill the folder with copies of one state.
  if (auto newest = newest_named(policy_.folder, names.prefix);
      newest && newest->extension() == "." + extension) {
    // A newest backup that cannot be read is no reason to fail: a new copy is taken.
    auto kept = read_file_bytes(*newest);
    if (kept && *kept == content) return *newest;
  }
  return write_unique_file(policy_.folder, names.prefix + stamp_for(names.clock), extension,
                           content);
}

Result<std::optional<fs::path>> ReversibleFile::keep_written(std::string_view content) const {
  if (!policy_.written) return std::optional<fs::path>();
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  const BackupNames& names = *policy_.written;
  if (auto made = create_dirs(policy_.folder); !made) return std::unexpected(made.error());
  // Only the newest copy is compared. Content that returns after a different version, as in A, B,
  // A, is kept again so that the newest copy matches the last write.
  if (auto newest = newest_named(policy_.folder, names.prefix)) {
    auto kept = read_file_bytes(*newest);
    if (kept && *kept == content) return std::optional<fs::path>(*newest);
  }
  auto written = write_unique_file(policy_.folder, names.prefix + stamp_for(names.clock),
                                   names.extension, content);
  if (!written) return std::unexpected(written.error());
  return std::optional<fs::path>(*written);
}

std::optional<std::string> ReversibleFile::newest_written() const {
  if (!policy_.written) return std::nullopt;
  auto newest = newest_named(policy_.folder, policy_.written->prefix);
  if (!newest) return std::nullopt;
  auto bytes = read_file_bytes(*newest);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Status ReversibleFile::replace(std::string_view content, Holds holds) const {
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  return atomic_replace(file_, content, policy_.working, holds);
}

Result<StagedReplacement> ReversibleFile::stage(std::string_view content, Holds holds) const {
  return stage_replacement(file_, content, policy_.working, holds);
}

// One lock spans all three steps, so no other holder of the lock can change the file between its
// backup and its replacement. A policy without backups fails at take_backup, before the file is
// touched.
Result<fs::path> ReversibleFile::write_guarded(std::string_view content, Holds holds) const {
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  if (auto kept = keep_first_state(); !kept) return std::unexpected(kept.error());
  auto backup = take_backup();
  if (!backup) return backup;
  if (auto replaced = replace(content, holds); !replaced) return std::unexpected(replaced.error());
  return backup;
}

Status ReversibleFile::put_back(std::optional<std::string_view> content) const {
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  // Through a link to the file it names: the user's link stays where it is.
  const fs::path target = platform::resolve_write_target(file_);
  const bool exists = path_exists(target);
  // A file that exists but cannot be read stops here, before it could be deleted or overwritten
  // without a copy.
  if (exists) {
    auto current = read_file_bytes(target);
    if (!current) return std::unexpected(current.error());
    // Equal content returns before the backup, so repeating a restore adds no copies.
    if (content && *current == *content) return {};
  } else if (!content) {
    return {};
  }
  if (exists && policy_.backups) {
    if (auto kept = take_backup(); !kept) return std::unexpected(kept.error());
  }
  // Deletes the resolved target, not file_, which would remove the link itself.
  if (!content) return remove_file(target);
  return atomic_replace(target, *content, policy_.working);
}

Result<std::optional<fs::path>> ReversibleFile::restore() const {
  if (!has_first_state()) return std::optional<fs::path>();
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  const fs::path from = first_state_path();
  auto first = first_content();
  if (!first) return std::unexpected(first.error());
  std::optional<std::string_view> content;
  // The view points into `first`, which must stay alive until put_back returns. When the marker
  // was found, `content` stays empty and put_back deletes the file.
  if (*first) content = **first;
  if (auto done = put_back(content); !done) return std::unexpected(done.error());
  return std::optional<fs::path>(from);
}

}  // namespace korvel
