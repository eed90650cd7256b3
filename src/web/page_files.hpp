#pragma once
// The page's files, compiled into the program from ui/ (the list in CMakeLists.txt).
#include <span>
#include <string_view>

namespace korvel::web {

struct PageFile {
  std::string_view path;  // as served: "/index.html", "/fonts/onest-1.woff2"
  std::string_view bytes;
};

[[nodiscard]] std::span<const PageFile> page_files();

}  // namespace korvel::web
