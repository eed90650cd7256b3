/*
 * Checks that the client registry agrees with the page's own lists in ui/lists.js, and that
 * clients are found by exact id and by typed name. The script is not executed: the tests read it
 * as text from the source tree, cut out one list and pick values from its rows with regular
 * expressions. They therefore depend on how the script is laid out as well as on what it says. The
 * lookup tests need no page and ask the registry directly.
 */
#include "clients/registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "commands/commands.hpp"

namespace korvel {
namespace {

// The text of one `const NAME = [ ... ];` list of the page's lists module.
std::string page_list(const std::string& name) {
  // A script that cannot be opened reads as empty text; the search below then fails and the caller
  // gets an empty string, in which no row matches.
  std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/ui/lists.js");
  std::stringstream script;
  script << in.rdbuf();
  const std::string text = script.str();
  const std::string opening = "const " + name + " = [";
  auto begin = text.find(opening);
  if (begin == std::string::npos) return {};
  // The list ends at the first closing bracket that starts a line, so brackets inside a row do not
  // cut it short.
  auto end = text.find("\n];", begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The matches point into `text`, which must outlive them.
std::vector<std::smatch> matches(const std::string& text, const std::regex& pattern) {
  return {std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()};
}
// Passing the result of page_list() directly would leave the matches pointing into a destroyed
// string, so that call does not compile; callers name the list first.
std::vector<std::smatch> matches(std::string&& text, const std::regex& pattern) = delete;

TEST(RegistryTest, PageShowsTheBackendsClientsInOrder) {
  const std::string list = page_list("CLIENTS");
  const auto rows = matches(list, std::regex(R"(\{ id: '([^']*)', label: '([^']*)', install: (.*) \})"));
  // Stops on a different count, because the loop uses one index for both lists.
  ASSERT_EQ(rows.size(), all_clients().size()) << list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Client& client = *all_clients()[i];
    EXPECT_EQ(rows[i][1].str(), client.id);
    EXPECT_EQ(rows[i][2].str(), client.label);
    // The card's install link names the package the installer installs.
    const std::string link = rows[i][3].str();
    if (client.installer == Installer::None) {
      EXPECT_EQ(link, "null") << client.id;
    } else {
      // The package must stand right after a placeholder's closing brace and right before the
      // closing backquote, so a longer name that merely contains it does not pass.
      EXPECT_NE(link.find(std::string("}").append(client.package).append("`")), std::string::npos)
          << client.id << ": " << link;
    }
  }
}

TEST(RegistryTest, PageOffersTheBackendsModels) {
  std::set<std::string> page;
  const std::string list = page_list("MODELS");
  for (const auto& row : matches(list, std::regex(R"(slug: '([^']*)')"))) {
    page.insert(row[1].str());
  }
  std::set<std::string> backend;
  for (const auto& model : kModels) backend.insert(std::string(model.slug));
  // Both sides are sets: membership counts, order does not.
  EXPECT_EQ(page, backend);
  EXPECT_TRUE(page.contains(std::string(kDefaultModel)));
}

TEST(RegistryTest, PageAsksTheStartUpQuestionsThatTheWindowAsksEarly) {
  std::vector<std::string> page;
  const std::string list = page_list("STARTUP_COMMANDS");
  for (const auto& name : matches(list, std::regex(R"('([a-z_]+)')"))) {
    page.push_back(name[1]);
  }
  // Unlike the sets above, these vectors must also agree in order.
  EXPECT_EQ(page, std::vector<std::string>(kPageStartupCommands.begin(), kPageStartupCommands.end()));
  for (const auto& name : page) {
    // Preparing is enough to learn the thread; the command's body is not run.
    auto prepared = prepare_command(name, "{}");
    ASSERT_TRUE(prepared) << name;
    EXPECT_EQ(prepared->thread, CommandThread::Window) << name << " answers inside the bridge";
  }
}

TEST(RegistryTest, FindsExactIdsOnly) {
  for (const Client* client : all_clients()) EXPECT_EQ(find_client(client->id), client);
  for (auto id : {"", "Claude", "claude ", "claude-code", "tolvarine"}) {
    EXPECT_EQ(find_client(id), nullptr) << id;
  }
}

TEST(RegistryTest, FindsClientsByWhatPeopleType) {
  // Case and separators do not matter: "CLAUDE  CODE", "claude_code" and "claudecode" all give
  // claude. Part of a name ("cod") or a name with more after it ("claude code x") gives no client.
  struct Case {
    const char* name;
    const char* id;  // null: no client
  } cases[] = {
      {"claude", "claude"},          {"Claude Code", "claude"},
      {"claude-code", "claude"},     {"CLAUDE  CODE", "claude"},
      {" codex ", "codex"},          {"Other OpenAI apps", "openai"},
      {"other-openai-apps", "openai"}, {"other - openai apps", "openai"},
      {"Roo Code", "roo"},           {"KILO", "kilo"},
      {"claudecode", "claude"},      {"claude_code", "claude"},
      {"Codex CLI", "codex"},        {"kilocode", "kilo"},
      {"roo-cline", nullptr},        {"claude-dev", nullptr},
      {"", nullptr},                 {" - ", nullptr},
      {"cod", nullptr},              {"claude code x", nullptr},
  };
  for (const auto& c : cases) {
    const Client* client = find_client_by_name(c.name);
    if (c.id) {
      ASSERT_NE(client, nullptr) << c.name;
      EXPECT_EQ(client->id, c.id) << c.name;
    } else {
      EXPECT_EQ(client, nullptr) << c.name;
    }
  }
  // The command table keeps its exact ids.
  EXPECT_EQ(find_client("Claude Code"), nullptr);
}

}  // namespace
}  // namespace korvel
