// Every client whose files the connector writes, driven by its registry row: configure (Codex
// through its connect), status, preview, restore and history, and the files back byte for byte.
// A new client's row is covered here without a case of its own.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actions/codex.hpp"
#include "actions/configure.hpp"
#include "actions/history.hpp"
#include "actions/preview.hpp"
#include "actions/restore.hpp"
#include "base/constants.hpp"
#include "clients/registry.hpp"
#include "formats/secret_mask.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::write_file;

constexpr const char* kRoundTripKey = "kvl-round-trip-key-7351";
constexpr const char* kRoundTripModel = "gpt-5-5";

using Snapshot = std::vector<std::optional<std::string>>;

// What the user had before the connector came: a file of each kind that the client reads.
std::string user_content(ContentKind kind) {
  switch (kind) {
    case ContentKind::Toml:
      return "# mine\n[tui]\nnotifications = true\n";
    case ContentKind::Dotenv:
      return "MINE=1\n";
    case ContentKind::CompactJson:
      return R"({"mine":true})";
    default:
      return "{\n  // mine\n  \"mine\": true\n}\n";
  }
}

class RoundTripTest : public testing::TempHomeTest {
 protected:
  static Snapshot snapshot(const Client& client) {
    Snapshot out;
    for (const auto& file : client.files) {
      const fs::path path = file.path();
      out.push_back(fs::exists(path) ? std::optional(read_file(path)) : std::nullopt);
    }
    return out;
  }

  // What the status card says of the client's files (the program probes aside).
  static ClientState status_of(const Client& client) { return client.state(); }

  static Result<ordered_json> preview_connect(const Client& client) {
    if (client.own_commands) {
      return preview_change({.action = "codex_connect", .api_key = kRoundTripKey, .model = kRoundTripModel});
    }
    return preview_change(
        {.action = "configure", .tool = std::string(client.id), .api_key = kRoundTripKey, .model = kRoundTripModel});
  }

  static Status connect(const Client& client, const ExpectedFiles& expect) {
    if (client.own_commands) {
      auto done = codex_connect("", kRoundTripModel, kRoundTripKey, expect);
      return done ? Status{} : std::unexpected(done.error());
    }
    auto done = configure_tool(client.id, kRoundTripKey, kRoundTripModel, expect);
    return done ? Status{} : std::unexpected(done.error());
  }

  static Status put_back(const Client& client) {
    if (client.own_commands) {
      auto done = codex_disconnect(false);
      return done ? Status{} : std::unexpected(done.error());
    }
    auto done = restore_tool(client.id);
    return done ? Status{} : std::unexpected(done.error());
  }

  std::vector<Version> versions(const Client& client) {
    auto all = client_versions(client.id);
    EXPECT_TRUE(all) << all.error().message;
    return all ? *all : std::vector<Version>{};
  }

  void round_trip(const Client& client) {
    const Snapshot before = snapshot(client);
    EXPECT_FALSE(status_of(client).configured);
    EXPECT_TRUE(versions(client).empty());

    // The preview names the change, with the key masked wherever it stands.
    auto preview = preview_connect(client);
    ASSERT_TRUE(preview) << preview.error().message;
    EXPECT_EQ(preview->at("tool").get<std::string>(), client.id);
    const std::string shown = preview->dump();
    EXPECT_EQ(shown.find(kRoundTripKey), std::string::npos) << shown;
    EXPECT_NE(shown.find(mask_secret(kRoundTripKey)), std::string::npos) << shown;
    bool changes = false;
    for (const auto& file : preview->at("files")) changes = changes || file.at("change") != "none";
    EXPECT_TRUE(changes) << shown;

    // Applied exactly as previewed.
    ASSERT_TRUE(connect(client, expected_from(preview->at("files"))));
    const Snapshot configured = snapshot(client);
    EXPECT_NE(configured, before);
    const ClientState connected = status_of(client);
    EXPECT_TRUE(connected.configured);
    EXPECT_TRUE(connected.can_restore);

    // The first state is a version of its own.
    auto listed = versions(client);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back().id, kFirstVersion);

    ASSERT_TRUE(put_back(client));
    EXPECT_EQ(snapshot(client), before);
    EXPECT_FALSE(status_of(client).configured);

    // What the restore replaced is the newest version: putting it back connects again, and the
    // first state undoes that.
    listed = versions(client);
    ASSERT_GE(listed.size(), 2u);
    EXPECT_NE(listed.front().id, kFirstVersion);
    auto again = restore_version(client.id, listed.front().id);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(snapshot(client), configured);
    EXPECT_TRUE(status_of(client).configured);

    auto first = restore_version(client.id, kFirstVersion);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(snapshot(client), before);
    EXPECT_FALSE(status_of(client).configured);
    EXPECT_EQ(versions(client).back().id, kFirstVersion);
  }
};

std::vector<const Client*> written_clients() {
  std::vector<const Client*> out;
  for (const Client* client : all_clients()) {
    if (!client->files.empty() && (client->plan_configure || client->own_commands)) {
      out.push_back(client);
    }
  }
  return out;
}

TEST_F(RoundTripTest, EveryClientWithFiles) {
  ASSERT_FALSE(written_clients().empty());
  for (const Client* client : written_clients()) {
    SCOPED_TRACE(std::string(client->id) + ": no files at first");
    round_trip(*client);
  }
}

TEST_F(RoundTripTest, EveryClientWithFilesOfTheUsersOwn) {
  for (const Client* client : written_clients()) {
    SCOPED_TRACE(std::string(client->id) + ": files of the user's own");
    for (const auto& file : client->files) write_file(file.path(), user_content(file.kind));
    round_trip(*client);
  }
}

}  // namespace
}  // namespace korvel
