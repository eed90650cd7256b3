// The masker's .env side: the values read_dotenv reads, written back in a form it reads the
// same, and the whole text read again, since a quote one value leaves open can end in another.
#include "formats/mask_scanners.hpp"

#include <utility>

#include "formats/dotenv_read.hpp"
#include "formats/secret_mask.hpp"
#include "formats/string_literals.hpp"

namespace korvel::masking {

namespace {

char quote_of(Quoting q) {
  switch (q) {
    case Quoting::EnvSingle: return '\'';
    case Quoting::EnvDouble: return '"';
    case Quoting::EnvBack: return '`';
    default: return 0;
  }
}

// Only these bytes decide where .env values begin and end.
bool shapes_dotenv(char c) { return is_dotenv_quote(c) || is_dotenv_blank(c) || c == '\\' || c == '#' || c == '\n'; }

void star(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text.size(); ++i) {
    if (!shapes_dotenv(text[i])) text[i] = '*';
  }
}

}  // namespace

std::vector<Site> scan_dotenv(std::string_view t) {
  std::vector<Site> sites;
  for (auto& a : read_dotenv(t)) {
    Site site;
    site.place = child_place(kRootPlace, 'e', a.name);
    site.secret_name = is_secret_name(a.name);
    site.quoting = a.quote == '"'    ? Quoting::EnvDouble
                   : a.quote == '\'' ? Quoting::EnvSingle
                   : a.quote == '`'  ? Quoting::EnvBack
                                     : Quoting::EnvBare;
    site.outer_begin = a.value_begin;
    site.outer_end = a.value_end;
    site.begin = a.content_begin;
    site.end = a.content_end;
    site.value = std::move(a.value);
    site.env_name = a.name;
    sites.push_back(std::move(site));
  }
  return sites;
}

std::string encode_env(const Site& site, const std::string& value, std::string_view suffix) {
  const std::string whole = value + std::string(suffix);
  for (char quote : {quote_of(site.quoting), char(0), '\'', '"', '`'}) {
    if (dotenv_fits(quote, whole)) return dotenv_quoted(whole, quote);
  }
  return "****" + std::string(suffix);
}

// A mask in other quotes than the value's can let a quote that an earlier value left open
// close somewhere else. When the text reads differently, every value that shows a mask keeps
// its quotes, backslashes, blanks, `#` and line breaks where they stand and loses every other
// byte, and so does every known secret elsewhere.
std::string dotenv_read_back(std::string_view text, std::string rendered, const std::vector<Site>& sites,
                             const std::vector<std::string>& written, const std::vector<std::string>& hidden) {
  const auto again = read_dotenv(rendered);
  bool same = again.size() == sites.size();
  for (std::size_t i = 0; same && i < sites.size(); ++i) {
    const Site& site = sites[i];
    std::string_view outer = text.substr(site.outer_begin, site.outer_end - site.outer_begin);
    std::string meant = site.value;
    if (written[i] != outer) {
      const std::string& w = written[i];
      const bool quoted = w.size() >= 2 && is_dotenv_quote(w[0]);
      meant = quoted ? w.substr(1, w.size() - 2) : w;
    }
    same = again[i].name == site.env_name && again[i].value == meant;
  }
  if (same) return rendered;
  std::string starred(text);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    if (written[i] != text.substr(site.outer_begin, site.outer_end - site.outer_begin)) {
      star(starred, site.outer_begin, site.outer_end);
    }
  }
  for (const auto& form : hidden) {
    for (auto at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
      star(starred, at, at + form.size());
    }
  }
  return starred;
}

}  // namespace korvel::masking
