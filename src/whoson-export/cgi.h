// The page as a CGI program: its response header, and the arguments that
// a web server makes of a query string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wexport {

/// The request's parts that the CGI answer looks at, taken from the
/// environment by main: nothing else of the request changes the answer.
struct cgirequest {
  bool on = false;    // GATEWAY_INTERFACE is set
  bool head = false;  // REQUEST_METHOD is HEAD: the header alone
  std::string query;  // QUERY_STRING, only to know the arguments it made
};

/// Returns the CGI response header for status (200, 500 or 503), its
/// blank line included: the page's type, no caching, and the page's
/// security headers, its Content-Security-Policy the page's own.
std::string cgiheader(int status);

/// Returns whether args (the program's, after its name) end with the
/// words that a web server such as Apache passes a CGI program for query:
/// one without "=", split at "+", each word %-decoded and, as Apache
/// does, its shell characters escaped or not. Such arguments may be the
/// request's, not the site's, and are never run.
bool fromquery(const std::vector<std::string_view>& args, std::string_view query);

}  // namespace wexport
