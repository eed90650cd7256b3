/*
 * Turns status and result records into JSON objects, one to_json overload per record type. Each
 * starts from an empty ordered object and assigns its members in turn, so moving an assignment
 * moves the member in the output. An unset optional is written as null instead of being left out,
 * so readers find the same members every time.
 */
#include "clients/records.hpp"

namespace korvel {

namespace {
// An empty string stays an empty string; just nullopt becomes null.
ordered_json or_null(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
}  // namespace

ordered_json to_json(const ToolStatus& r) {
  ordered_json j = ordered_json::object();
  j["id"] = r.id;
  j["label"] = r.label;
  j["installed"] = r.installed;
  j["configured"] = r.configured;
  j["config_path"] = r.config_path;
  j["can_restore"] = r.can_restore;
  j["manual"] = r.manual;
  j["detail"] = r.detail;
  j["model"] = r.model ? ordered_json(*r.model) : ordered_json(nullptr);
  j["base_url"] = r.base_url ? ordered_json(*r.base_url) : ordered_json(nullptr);
  j["kept_connected"] = r.kept_connected;
  j["can_check"] = r.can_check;
  return j;
}

ordered_json to_json(const ToolActionResult& r) {
  ordered_json j = ordered_json::object();
  j["ok"] = r.ok;
  j["tool"] = r.tool;
  j["detail"] = r.detail;
  j["config_path"] = r.config_path;
  j["backup_path"] = or_null(r.backup_path);
  return j;
}

ordered_json to_json(const CodexConnectResult& r) {
  ordered_json j = ordered_json::object();
  j["ok"] = r.ok;
  j["config_path"] = r.config_path;
  // A plain string here, so having no backup shows as "" and not as null.
  j["backup_path"] = r.backup_path;
  j["catalog_path"] = r.catalog_path;
  j["model"] = r.model;
  return j;
}

ordered_json to_json(const CodexStatus& r) {
  ordered_json j = ordered_json::object();
  j["connected"] = r.connected;
  j["config_path"] = r.config_path;
  j["model"] = or_null(r.model);
  j["base_url"] = or_null(r.base_url);
  j["can_restore"] = r.can_restore;
  return j;
}

}  // namespace korvel
