#pragma once
// Carries JSON strings between the page and the command table; nothing else.
#include <webkit/webkit.h>

namespace korvel::shell {

// Registers the "korvel" message handler and injects window.korvel at document start.
void install_bridge(WebKitUserContentManager* manager);

}  // namespace korvel::shell
