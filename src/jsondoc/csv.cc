// The sessions as CSV.
#include "jsondoc/csv.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "jsondoc/json.h"

namespace jsondoc {

namespace {
using json = nlohmann::ordered_json;

/// Appends the JSON string literal lit (its quotes and all) to out as the
/// text it stands for, but for its control bytes, which keep their
/// escapes: JSON's own, so that the two forms make the same bytes safe
/// and the same bytes U+FFFD.
void untext(std::string_view lit, std::string& out) {
  lit = lit.substr(1, lit.size() - 2);
  for (size_t i = 0; i < lit.size(); i++) {
    if (lit[i] != '\\' || i + 1 == lit.size()) {
      out += lit[i];
      continue;
    }
    char c = lit[++i];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:  // \b, \f, \t and \u00XX stay as they are
        out += '\\';
        out += c;
    }
  }
}

/// Appends text to out as one field, quoted where it must be.
void field(std::string_view text, std::string& out) {
  bool quote = text.empty() || text.find_first_of(",\"\r\n") != text.npos ||
               std::string_view("=+-@").find(text[0]) != std::string_view::npos;
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}
}  // namespace

std::string csvhead() {
  reading::session none{};
  std::string out;
  for (const auto& [key, value] : sessionobject(none).items()) {
    if (!out.empty())
      out += ',';
    out += key;
  }
  return out + "\r\n";
}

void csvsession(const reading::session& s, std::string& out) {
  std::string text;
  bool first = true;
  for (const auto& [key, v] : sessionobject(s).items()) {
    if (!first)
      out += ',';
    first = false;
    if (v.is_string()) {
      text.clear();
      untext(v.dump(-1, ' ', false, json::error_handler_t::replace), text);
      field(text, out);
    } else if (!v.is_null()) {
      out += v.dump();  // a number or a truth value, as JSON writes it
    }
  }
  out += "\r\n";
}

}  // namespace jsondoc
