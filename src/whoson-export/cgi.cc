// The page as a CGI program.
#include "whoson-export/cgi.h"

#include "whoson-export/html.h"

namespace wexport {

std::string cgiheader(int status) {
  std::string out;
  // A 200 gets no Status line, as a CGI response without one means 200. Any status other than 200
  // and 503 is sent as 500.
  if (status == 503)
    out += "Status: 503 Service Unavailable\r\n";
  else if (status != 200)
    out += "Status: 500 Internal Server Error\r\n";
  out +=
      "Content-Type: text/html; charset=utf-8\r\n"
      "Cache-Control: no-store\r\n"
      "Content-Security-Policy: ";
  out += pagecsp;
  out +=
      "\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "\r\n";
  return out;
}

namespace {
/// Returns the value of the hex digit c, or -1.
int hexdigit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

/// Returns word with each %XX made the byte it names.
std::string decoded(std::string_view word) {
  std::string out;
  for (size_t i = 0; i < word.size(); i++) {
    // Both digits must lie within the word, so the "%4" at the end of a word stays as it is.
    int hi = i + 2 < word.size() && word[i] == '%' ? hexdigit(word[i + 1]) : -1;
    int lo = hi >= 0 ? hexdigit(word[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      // With the loop's own step this passes all three characters. What was decoded is not read
      // again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out;
}

/// Returns s with a backslash before each byte that Apache's
/// ap_escape_shell_cmd escapes.
std::string shellescaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("&;`'\"|*?~<>^()[]{}$\\\n").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

bool fromquery(const std::vector<std::string_view>& args, std::string_view query) {
  // Looks at the raw query, so an encoded "%3D" does not count as "=".
  if (query.empty() || query.find('=') != query.npos)
    return false;
  std::vector<std::string> words;
  for (size_t start = 0;;) {
    size_t plus = query.find('+', start);
    // Splits before decoding, so that a "%2B" becomes a plus inside its word and parts nothing.
    words.push_back(decoded(query.substr(start, plus == query.npos ? plus : plus - start)));
    if (plus == query.npos)
      break;
    start = plus + 1;
  }
  // Also keeps the subtraction below from wrapping around.
  if (words.size() > args.size())
    return false;
  // With four arguments and two words, comparing starts at the third.
  size_t at = args.size() - words.size();
  for (size_t i = 0; i < words.size(); i++)
    if (args[at + i] != words[i] && args[at + i] != shellescaped(words[i]))
      return false;
  return true;
}

}  // namespace wexport
