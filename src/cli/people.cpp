/*
 * Builds the command-line parser, has the add_ functions fill it in around one shared Options, and
 * turns what the parse leaves or throws into an exit status.
 */
#include "cli/people.hpp"

#include <CLI/CLI.hpp>

#include <exception>

#include "cli/print.hpp"
#include "cli/subcommands.hpp"

namespace korvel::cli {

int run_people_commands(int argc, char** argv) {
  CLI::App app{"Points AI coding clients at the Korvel gateway and puts their files back.",
               "korvel-connector-cli"};
  app.require_subcommand(1);
  Options options;
  add_status(app, options);
  add_connect(app, options);
  add_restore(app, options);
  add_history(app, options);
  add_diff(app, options);
  add_install(app, options);
  add_codex(app, options);
  add_key(app, options);
  add_watch(app, options);
  add_check(app, options);

  if (auto problem = unknown_command(app, argc, argv)) return usage_error(*problem);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // Success, which a help request throws, derives from ParseError, so its handler has to stand
    // first or help would end as a usage error.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(parse_problem(app, e));
  } catch (const UsageProblem& problem) {
    return usage_error(problem);
  } catch (const Failure& failure) {
    return fail(failure.message);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return options.code;
}

}  // namespace korvel::cli
