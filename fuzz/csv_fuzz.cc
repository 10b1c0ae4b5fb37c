// Fuzzes the CSV form: for any texts a session holds, its row reads back,
// by a strict RFC 4180 reader, as one row of the JSON form's fields, each
// text the JSON form's value with its control bytes but CR and LF as JSON
// escapes them, and no control byte but CR and LF anywhere in it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "jsondoc/csv.h"
#include "jsondoc/json.h"

namespace {
/// Reads one RFC 4180 row, its CR LF included, from the whole of row;
/// fails the check on anything else.
std::vector<std::string> readrow(std::string_view row) {
  std::vector<std::string> out(1);
  size_t i = 0;
  for (;;) {
    if (i < row.size() && row[i] == '"') {
      for (i++;; i++) {
        check(i < row.size());
        if (row[i] == '"') {
          if (i + 1 < row.size() && row[i + 1] == '"') {
            out.back() += '"';
            i++;
            continue;
          }
          i++;
          break;
        }
        out.back() += row[i];
      }
    } else {
      for (; i < row.size() && row[i] != ',' && row[i] != '\r'; i++) {
        check(row[i] != '"' && row[i] != '\n');
        out.back() += row[i];
      }
    }
    check(i < row.size());
    if (row[i] == ',') {
      out.emplace_back();
      i++;
      continue;
    }
    check(row.substr(i) == "\r\n");
    return out;
  }
}

/// Returns the CSV text of a JSON value.
std::string text(const nlohmann::ordered_json& v) {
  if (v.is_null())
    return "";
  if (!v.is_string())
    return v.dump();
  std::string out;
  for (char c : v.get<std::string>()) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') {
      std::string lit = nlohmann::json(std::string(1, c)).dump();  // "\t" or "\u001b"
      out += lit.substr(1, lit.size() - 2);
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's parts, NUL-separated: the user, the tagline, the
  // directory and a transfer's command and file.
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string parts[5];
  for (int i = 0; i < 5 && !in.empty(); i++) {
    size_t nul = in.find('\0');
    parts[i] = in.substr(0, nul);
    in.remove_prefix(nul == in.npos ? in.size() : nul + 1);
  }
  reading::session s{};
  s.slot = 1;
  s.pid = 2;
  s.user = parts[0];
  s.tagline = parts[1];
  s.cwd = parts[2];
  s.command = parts[3];
  s.action = parts[4].empty() ? listing::doing::idle : listing::doing::upload;
  s.file = parts[4];
  s.bytes = 7;
  s.rate = 1.5;
  std::string row;
  jsondoc::csvsession(s, row);
  for (size_t i = 0; i < row.size(); i++)
    check(static_cast<unsigned char>(row[i]) >= 0x20 || row[i] == '\r' || row[i] == '\n');
  std::vector<std::string> fields = readrow(row);
  auto j = nlohmann::ordered_json::parse(jsondoc::jsonsession(s));
  check(fields.size() == j.size());
  size_t k = 0;
  for (const auto& [key, value] : j.items())
    check(fields[k++] == text(value));
  return 0;
}
