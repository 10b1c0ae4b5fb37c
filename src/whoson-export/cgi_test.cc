/*
 * Checks the CGI header byte for byte for its three statuses, and which arguments count as made by
 * a query string. Both functions depend on their arguments alone, so no environment has to be set
 * up.
 */
#include "whoson-export/cgi.h"

#include <gtest/gtest.h>

#include "whoson-export/html.h"

namespace wexport {

namespace {

TEST(Cgi, Header) {
  // Starts as a std::string because two literals and pagecsp could not be joined with + otherwise.
  const std::string common = std::string(
                                 "Content-Type: text/html; charset=utf-8\r\n"
                                 "Cache-Control: no-store\r\n"
                                 "Content-Security-Policy: ") +
                             pagecsp +
                             "\r\n"
                             "X-Content-Type-Options: nosniff\r\n"
                             "X-Frame-Options: DENY\r\n"
                             "Referrer-Policy: no-referrer\r\n\r\n";
  // No Status line is expected for 200; the other two differ from it by that line alone.
  EXPECT_EQ(cgiheader(200), common);
  EXPECT_EQ(cgiheader(503), "Status: 503 Service Unavailable\r\n" + common);
  EXPECT_EQ(cgiheader(500), "Status: 500 Internal Server Error\r\n" + common);
}

// The pairs around "%41" show that decoding happens once: "%2541" matches the argument "%41", and
// "%41" matches "A".
TEST(Cgi, ArgumentsAQueryMade) {
  const struct {
    std::vector<std::string_view> args;
    const char* query;
    bool made;
  } cases[] = {
      {{}, "", false},
      {{"--format", "json"}, "--format+json", true},
      {{"-l", "/dev/null"}, "-l+%2Fdev%2Fnull", true},
      // A wrapper that passes its own arguments, then the query's.
      {{"--format", "html", "-l", "/dev/null"}, "-l+/dev/null", true},
      {{"a;b"}, "a%3Bb", true},
      {{"a\\;b"}, "a%3Bb", true},  // as Apache escapes it for a shell
      {{""}, "", false},
      // A query with "=" makes no arguments; nor do others' arguments.
      {{"--format", "json"}, "--format=json", false},
      {{"--format", "html"}, "x", false},
      {{"html"}, "--format+html", false},
      {{"%41"}, "%2541", true},
      {{"A"}, "%41", true},
      {{"%4"}, "%4", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fromquery(c.args, c.query), c.made) << c.query;
}

}  // namespace

}  // namespace wexport
