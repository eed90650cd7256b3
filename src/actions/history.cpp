/*
 * Rebuilds a client's earlier states from the copies in its backup folders, and plans putting one
 * back or comparing it with the present. client_versions scans the folders, gathers copies into
 * versions by the activity lines that name them, then by the stamp in their names, and puts the
 * first state last. plan_restore_version and plan_version_diff look a version up by id and read it
 * through read_held, with before and after swapped between them. Nothing is cached: a lookup scans
 * the folders again.
 */
#include "actions/history.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/file_plans.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "store/activity.hpp"
#include "store/planned_action.hpp"

namespace korvel {

namespace {

// One client file with its path and policy worked out. Its position in the list is the
// `file_index` that ties copies and version files to it, so an index is only good for a list made
// from the same client.
struct Managed {
  fs::path path;
  FilePolicy policy;
  ContentKind kind;
  bool credentials = false;
};

Result<std::vector<Managed>> managed_files(std::string_view tool) {
  const Client* client = find_client(tool);
  if (!client) return std::unexpected(invalid("Unsupported tool: " + shown_argument(tool)));
  std::vector<Managed> out;
  for (const auto& file : client->files) {
    out.push_back({file.path(), file.policy(client->id), file.kind, file.credentials});
  }
  return out;
}

// One copy found in a backup folder.
struct Copy {
  std::size_t file_index = 0;
  std::string stamp;  // "first" for a first state
  bool exists = true;
};

// Keyed by full path, so a copy named in an activity line can be looked up directly, and walking
// the map gives the copies in path order.
std::map<fs::path, Copy> find_copies(const std::vector<Managed>& files) {
  std::map<fs::path, Copy> copies;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FilePolicy& policy = files[i].policy;
    std::error_code ec;
    fs::directory_iterator entries(policy.folder, ec);
    // A folder that is missing or cannot be read sets `ec` and counts as having no copies; it is
    // not an error.
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      const std::string name = path_string(entries->path().filename());
      if (name == policy.pristine_name) {
        copies[entries->path()] = {i, std::string(kFirstVersion), true};
        continue;
      }
      // The marker stands for a first state in which the file did not exist, hence the same stamp
      // with `exists` false.
      if (policy.missing_marker_name && name == *policy.missing_marker_name) {
        copies[entries->path()] = {i, std::string(kFirstVersion), false};
        continue;
      }
      if (!policy.backups || !name.starts_with(policy.backups->prefix)) continue;
      if (name.find(".part-") != std::string::npos) continue;
      // What is left between prefix and ending is the stamp. With a prefix "config-" and an
      // extension "toml", "config-1765700000.toml" gives "1765700000", and
      // "config-1765700000.missing" gives the same stamp for a file that was not there.
      std::string rest = name.substr(policy.backups->prefix.size());
      const std::string kept = "." + policy.backups->extension;
      bool exists = true;
      if (rest.ends_with(kept)) {
        rest.resize(rest.size() - kept.size());
      } else if (rest.ends_with(".missing")) {
        // 8 is the length of ".missing".
        rest.resize(rest.size() - 8);
        exists = false;
      } else {
        continue;
      }
      if (rest.empty()) continue;
      copies[entries->path()] = {i, rest, exists};
    }
  }
  return copies;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "1765700000" or "20250314-093005-042", either with a "-2" of a name already taken.
std::string time_of_stamp(const std::string& stamp) {
  std::string base = stamp.substr(0, stamp.find('-'));
  // Eight digits are a date, other lengths are seconds since the epoch: "1765700000-2" is cut to
  // "1765700000" and converted.
  if (all_digits(base) && base.size() != 8) {
    try {
      return iso_time(std::stoll(base));
    } catch (...) {
      // std::stoll throws when the number is too large for a long long; such a stamp gets the time
      // of second zero.
      return iso_time(0);
    }
  }
  if (stamp.size() >= 15 && all_digits(stamp.substr(0, 8)) && stamp[8] == '-' &&
      all_digits(stamp.substr(9, 6))) {
    // "20250314-093005-042" becomes "2025-03-14T09:30:05Z"; the last part is dropped.
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "Z";
  }
  return iso_time(0);
}

std::string time_of_file(const fs::path& path) {
  std::error_code ec;
  auto written = fs::last_write_time(path, ec);
  if (ec) return iso_time(0);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before its seconds are taken.
  auto system = std::chrono::file_clock::to_sys(written);
  return iso_time(
      std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count());
}

VersionFile describe(const Managed& file, std::size_t index, const fs::path& kept_as, bool exists) {
  VersionFile out{.path = file.path, .kept_as = kept_as, .exists = exists, .file_index = index};
  std::optional<std::string> copy;
  if (exists) {
    if (auto bytes = read_file_bytes(kept_as)) {
      out.size = bytes->size();
      copy = std::move(*bytes);
    }
  }
  auto current = read_current(file.path);
  // Two absent files are equal as well. The last condition keeps a copy that exists but could not
  // be read from passing for an absent one: `copy` is empty in both cases.
  out.same_as_current = current && *current == copy && (copy || !exists);
  return out;
}

std::optional<std::string> copy_bytes(const VersionFile& file) {
  if (!file.exists) return std::nullopt;
  auto bytes = read_file_bytes(file.kept_as);
  return bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt;
}

// Both versions hold the same files with the same bytes.
bool same_files(const Version& a, const Version& b) {
  // Files are compared position by position, so both lists must already be sorted by `file_index`.
  // The bytes are read from disk, and only once index and existence agree.
  if (a.files.size() != b.files.size()) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].file_index != b.files[i].file_index || a.files[i].exists != b.files[i].exists) {
      return false;
    }
    if (a.files[i].exists && copy_bytes(a.files[i]) != copy_bytes(b.files[i])) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<Version>> client_versions(std::string_view tool) {
  auto files = managed_files(tool);
  if (!files) return std::unexpected(files.error());
  std::vector<Version> versions;
  if (files->empty()) return versions;
  const std::map<fs::path, Copy> copies = find_copies(*files);
  std::set<fs::path> claimed;
  std::set<std::string> ids;

  // The actions that took the copies, newest first.
  auto lines = read_activity();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->tool != tool) continue;
    Version version{.time = line->time, .action = line->action};
    for (const auto& named : line->files) {
      if (!named.kept_as) continue;
      const fs::path kept = utf8_path(*named.kept_as);
      auto copy = copies.find(kept);
      // The line may name a copy that is no longer in the folder. An action whose copies are all
      // gone makes no version.
      if (copy == copies.end()) continue;
      // One copy of each file; a first state only completes an action's version.
      bool taken = std::ranges::any_of(version.files, [&](const VersionFile& file) {
        return file.file_index == copy->second.file_index;
      });
      if (taken) continue;
      version.files.push_back(
          describe((*files)[copy->second.file_index], copy->second.file_index, kept, copy->second.exists));
    }
    if (version.files.empty()) continue;
    std::ranges::sort(version.files, {}, &VersionFile::file_index);
    const VersionFile& named = version.files.front();
    // After the sort the front file is the one with the lowest index, and its stamp becomes the id
    // of the whole version, even if other files carry another stamp.
    version.id = copies.at(named.kept_as).stamp;
    // The first state is listed on its own; an action whose copies are all reused ones of a
    // newer action's version adds nothing.
    if (version.id == kFirstVersion || ids.contains(version.id)) continue;
    // Claimed paths and used ids both keep copies out of the grouping below, so a copy is not
    // listed twice and no id is given to two versions.
    for (const auto& file : version.files) claimed.insert(file.kept_as);
    ids.insert(version.id);
    versions.push_back(std::move(version));
  }

  // Copies no line names: grouped by stamp.
  std::map<std::string, Version> loose;
  for (const auto& [path, copy] : copies) {
    // A copy whose stamp is already the id of a version is left out even if no line names it,
    // since a second version with that id could not be looked up.
    if (copy.stamp == kFirstVersion || claimed.contains(path) || ids.contains(copy.stamp)) continue;
    Version& version = loose[copy.stamp];
    version.id = copy.stamp;
    version.time = time_of_stamp(copy.stamp);
    bool taken = std::ranges::any_of(version.files, [&](const VersionFile& file) {
      return file.file_index == copy.file_index;
    });
    // If two copies of one file share a stamp, the first in path order is kept.
    if (!taken) version.files.push_back(describe((*files)[copy.file_index], copy.file_index, path, copy.exists));
  }
  for (auto& [stamp, version] : loose) {
    std::ranges::sort(version.files, {}, &VersionFile::file_index);
    versions.push_back(std::move(version));
  }
  // Times are compared as text, which works because ISO times in one format sort by date. The
  // stable sort leaves versions of the same time in the order they were added: those from activity
  // lines first, then the loose ones.
  std::ranges::stable_sort(versions, [](const Version& a, const Version& b) { return a.time > b.time; });

  Version first{.id = std::string(kFirstVersion)};
  for (const auto& [path, copy] : copies) {
    if (copy.stamp != kFirstVersion) continue;
    bool taken = std::ranges::any_of(first.files, [&](const VersionFile& file) {
      return file.file_index == copy.file_index;
    });
    // The marker wins over a pristine copy of the same file.
    if (taken && copy.exists) continue;
    std::erase_if(first.files, [&](const VersionFile& file) { return file.file_index == copy.file_index; });
    first.files.push_back(describe((*files)[copy.file_index], copy.file_index, path, copy.exists));
  }
  if (!first.files.empty()) {
    std::ranges::sort(first.files, {}, &VersionFile::file_index);
    // The stamp "first" holds no time, so the last write of the kept copy or marker stands in for
    // it.
    first.time = time_of_file(first.files.front().kept_as);
    // The first action's copies hold the first state again: listed once, as the first state.
    if (!versions.empty() && same_files(versions.back(), first)) versions.pop_back();
    versions.push_back(std::move(first));
  }
  return versions;
}

ordered_json to_json(const Version& version) {
  ordered_json files = ordered_json::array();
  for (const auto& file : version.files) {
    // A null size means that the file did not exist in that version or that its copy could not be
    // read. A null action marks the first state and versions put together from loose copies.
    files.push_back({{"path", path_text(file.path)},
                     {"kept_as", path_text(file.kept_as)},
                     {"exists", file.exists},
                     {"size", file.size ? ordered_json(*file.size) : ordered_json(nullptr)},
                     {"same_as_current", file.same_as_current}});
  }
  return {{"version", version.id},
          {"time", version.time},
          {"action", version.action ? ordered_json(*version.action) : ordered_json(nullptr)},
          {"files", std::move(files)}};
}

namespace {

Result<std::pair<std::vector<Managed>, Version>> find_version(std::string_view tool,
                                                              std::string_view id) {
  auto files = managed_files(tool);
  if (!files) return std::unexpected(files.error());
  auto versions = client_versions(tool);
  if (!versions) return std::unexpected(versions.error());
  for (auto& version : *versions) {
    // The file list is handed back with the version because the version's indexes point into it.
    if (version.id == id) return std::pair{std::move(*files), std::move(version)};
  }
  return std::unexpected(invalid("No version " + shown_argument(id) + " of " + std::string(tool)));
}

// The copy's bytes, nullopt for a file that did not exist.
Result<std::optional<std::string>> copy_content(const VersionFile& file) {
  // Unlike in copy_bytes, a copy that cannot be read is an error here and not an empty value;
  // taken for an absent file, it would make a restore delete the present one.
  if (!file.exists) return std::optional<std::string>();
  auto bytes = read_file_bytes(file.kept_as);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

// The file as the version holds it (`copy`) and as it is now (`current`), each or its error.
struct HeldFile {
  PlannedFile entry;
  Result<std::optional<std::string>> copy;
  Result<std::optional<std::string>> current;
};

// Fills in all but `before` and `after`, which the two callers set in opposite directions.
HeldFile read_held(const std::vector<Managed>& files, const VersionFile& held) {
  const Managed& file = files[held.file_index];
  return {.entry = {.path = file.path, .policy = file.policy, .mode = ApplyMode::PutBack,
                    .kind = file.kind, .credentials = file.credentials},
          .copy = copy_content(held),
          .current = read_current(file.path)};
}

}  // namespace

Result<Plan> plan_restore_version(std::string_view tool, std::string_view id) {
  auto found = find_version(tool, id);
  if (!found) return std::unexpected(found.error());
  auto& [files, version] = *found;
  // With `attempt_all`, a file that cannot be read carries its error in its own entry, and the
  // other files stay in the plan.
  Plan plan{.action = "restore_version", .tool = std::string(tool), .attempt_all = true};
  for (const auto& held : version.files) {
    auto [entry, copy, current] = read_held(files, held);
    if (!current) {
      entry.error = current.error();
    } else if (!copy) {
      entry.error = copy.error();
    } else {
      // Restoring goes from the present to the copy. An empty `after` stands for a file that did
      // not exist in that version.
      entry.before = std::move(*current);
      entry.after = std::move(*copy);
    }
    plan.files.push_back(std::move(entry));
  }
  // The version is known, so its client is.
  if (const Client* client = find_client(tool); client->after_version_restore) {
    client->after_version_restore(plan);
  }
  return plan;
}

Result<ToolActionResult> restore_version(std::string_view tool, std::string_view id,
                                         const std::optional<ExpectedFiles>& expect) {
  // Looked up before the run, so an unknown version is refused at once. The plan made inside the
  // run looks it up again.
  auto checked = find_version(tool, id);
  if (!checked) return std::unexpected(checked.error());
  auto outcome = run_planned_action([&] { return plan_restore_version(tool, id); }, expect,
                                    holds_key_check());
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->applied.error) return std::unexpected(*outcome->applied.error);
  // This is the first of the client's files, not of the version's: a version holding only the
  // second file still reports the first one's path. The list cannot be empty, since a version was
  // found.
  const fs::path first_file = checked->first.front().path;
  ToolActionResult out{.ok = true,
                       .tool = std::string(tool),
                       .detail = "Version " + std::string(id) + " restored",
                       .config_path = path_text(first_file)};
  if (const Client* client = find_client(tool); client->after_restore) {
    out.detail = with_notes(std::move(out.detail), client->after_restore());
  }
  // Set only when the run backed up that same first file.
  if (auto backup = backup_of(outcome->applied, first_file)) out.backup_path = path_text(*backup);
  return out;
}

Result<Plan> plan_version_diff(std::string_view tool, std::string_view id) {
  auto found = find_version(tool, id);
  if (!found) return std::unexpected(found.error());
  auto& [files, version] = *found;
  Plan plan{.action = "diff", .tool = std::string(tool)};
  for (const auto& held : version.files) {
    auto [entry, copy, current] = read_held(files, held);
    // One unreadable file fails the whole comparison, where a restore would note the error and go
    // on.
    if (!current) return std::unexpected(current.error());
    if (!copy) return std::unexpected(copy.error());
    // The copy is `before` and the present file is `after`, so the difference reads as what has
    // changed since that version.
    entry.before = std::move(*copy);
    entry.after = std::move(*current);
    plan.files.push_back(std::move(entry));
  }
  return plan;
}

}  // namespace korvel
