#pragma once
// The window program's ways of running when the page is shown by a browser: the app window,
// the server alone for a browser elsewhere, and the watchdog alone with a log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel::web {

// Shows a fatal text where the user sees it: standard error, or a message box without a console.
using FatalReport = std::function<void(const std::string&)>;
// Opens a web, mail or phone link in the default browser for the page.
using LinkOpener = Status (*)(std::string_view url);

// The page in a browser's app window, one per user (a second start brings the first forward).
// Ends when the browser it started exits after living at least 5 s, or when no page request has
// been open for 20 s. The watchdog runs beside it, as in the GTK window.
int run_app_window(const FatalReport& fatal, LinkOpener open_link);

// The server alone: prints the page's address, token included, alone on one line of standard
// output and serves until Ctrl+C or a termination request.
int run_page_server(std::uint16_t port, const FatalReport& fatal, LinkOpener open_link);

// The watchdog alone, one per user, first pass at once, telling `log` what happens.
int run_logged_watchdog(const std::filesystem::path& log);

// Appends one line, stamped with the local time, to `log`; a log that would pass 1 MiB is first
// renamed to "<name>.1", replacing the older one.
void append_log_line(const std::filesystem::path& log, const std::string& line);

}  // namespace korvel::web
