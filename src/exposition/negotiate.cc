// Content negotiation for the metrics.
#include "exposition/negotiate.h"

#include <string>
#include <vector>

#include "text/util.h"

namespace exposition {

namespace {
/// An offer: a media type the exporter writes, and its version.
struct offer {
  std::string_view type, subtype, version;
};

constexpr offer openmetricsoffer{"application", "openmetrics-text", "1.0.0"};
constexpr offer textoffer{"text", "plain", "0.0.4"};

/// How well a header matches an offer: the weight in thousandths of its
/// most specific matching element, and that element's specificity
/// (1 "*/*", 2 "type/*", 3 "type/subtype", 4 with matching parameters).
struct weight {
  int q = 0, specificity = 0;
  auto operator<=>(const weight&) const = default;
};

/// Returns s without the blanks and tabs around it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

/// Returns whether a and b are equal, ASCII letters in either case.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::caseprefix(a, b);
}

/// Splits s at each sep outside a quoted string, each part trimmed.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); i++) {
    if (i == s.size() || (s[i] == sep && !quoted)) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (s[i] == '\\' && quoted) {
      i++;  // a quoted pair
    }
  }
  return out;
}

/// Returns value without its quotes and quoting backslashes.
std::string unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return std::string(value);
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); i++) {
    if (value[i] == '\\' && i + 2 < value.size())
      i++;
    out += value[i];
  }
  return out;
}

/// Returns the qvalue v in thousandths ("0" to "1", three decimals at
/// most), or -1 when it is none.
int qvalue(std::string_view v) {
  if (v.empty() || (v[0] != '0' && v[0] != '1') || (v.size() > 1 && v[1] != '.') || v.size() > 5)
    return -1;
  int q = (v[0] - '0') * 1000;
  for (size_t i = 2, scale = 100; i < v.size(); i++, scale /= 10) {
    if (v[i] < '0' || v[i] > '9')
      return -1;
    q += (v[i] - '0') * static_cast<int>(scale);
  }
  return q <= 1000 ? q : -1;
}

/// Splits a list element into its name and parameters; sets q to its
/// weight (1000 when none is given), -1 when the weight is malformed.
/// Parameters after q are extensions and are left out.
std::vector<std::string_view> element(std::string_view e, int& q) {
  std::vector<std::string_view> parts = split(e, ';');
  q = 1000;
  for (size_t i = 1; i < parts.size(); i++) {
    size_t eq = parts[i].find('=');
    if (eq != parts[i].npos && same(trim(parts[i].substr(0, eq)), "q")) {
      q = qvalue(trim(parts[i].substr(eq + 1)));
      parts.resize(i);
      break;
    }
  }
  return parts;
}

/// Returns the specificity with which media range parts (the range, then
/// its parameters) matches o, or 0 when it does not match.
int specificity(const std::vector<std::string_view>& parts, const offer& o) {
  std::string_view range = parts[0];
  size_t slash = range.find('/');
  if (slash == range.npos)
    return 0;
  std::string_view type = trim(range.substr(0, slash)), subtype = trim(range.substr(slash + 1));
  if (type == "*")
    return subtype == "*" ? 1 : 0;
  if (!same(type, o.type))
    return 0;
  if (subtype == "*")
    return 2;
  if (!same(subtype, o.subtype))
    return 0;
  for (size_t i = 1; i < parts.size(); i++) {
    size_t eq = parts[i].find('=');
    if (eq == parts[i].npos)
      return 0;
    std::string_view name = trim(parts[i].substr(0, eq));
    std::string value = unquote(trim(parts[i].substr(eq + 1)));
    // A version must be the one written, a charset UTF-8; escaping and
    // the rest do not matter, as every name here is a legacy one.
    if ((same(name, "version") && value != o.version) ||
        (same(name, "charset") && !same(value, "utf-8")))
      return 0;
  }
  return parts.size() > 1 ? 4 : 3;
}

/// Returns how well accept matches o: its most specific matching
/// element, the first of them.
weight match(std::string_view accept, const offer& o) {
  weight best;
  for (std::string_view e : split(accept, ',')) {
    int q;
    std::vector<std::string_view> parts = element(e, q);
    int s = q < 0 ? 0 : specificity(parts, o);
    if (s > best.specificity)
      best = {q, s};
  }
  return best;
}

/// Returns the weight of coding in acceptencoding in thousandths: its
/// own, else that of "*", else otherwise.
int codingweight(std::string_view acceptencoding, std::string_view coding, int otherwise) {
  int named = -1, any = -1;
  for (std::string_view e : split(acceptencoding, ',')) {
    int q;
    std::vector<std::string_view> parts = element(e, q);
    if (q < 0)
      continue;
    if (same(parts[0], coding) || (coding == "gzip" && same(parts[0], "x-gzip")))
      named = named < 0 ? q : named;
    else if (parts[0] == "*")
      any = any < 0 ? q : any;
  }
  return named >= 0 ? named : any >= 0 ? any : otherwise;
}
}  // namespace

format negotiateformat(std::string_view accept) {
  weight om = match(accept, openmetricsoffer), text = match(accept, textoffer);
  // At equal weights the more specific element wins, as a scraper that
  // names OpenMetrics beside "*/*" means; a tie goes to the text format.
  return om.q > 0 && om > text ? format::openmetrics : format::text;
}

bool acceptsgzip(std::string_view acceptencoding) {
  int gzip = codingweight(acceptencoding, "gzip", 0);
  return gzip > 0 && gzip >= codingweight(acceptencoding, "identity", 0);
}

}  // namespace exposition
