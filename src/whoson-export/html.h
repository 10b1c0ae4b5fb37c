// The export's HTML page: who is online, as the report shows it to anyone.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "reading/session.h"

namespace wexport {

/// The page's Content-Security-Policy, in its meta element and in the
/// CGI header alike: nothing may load or run, but for the page's own
/// style, named by its hash (html_test checks it against the style).
inline constexpr char pagecsp[] =
    "default-src 'none'; style-src 'sha256-8FcLrbQSRK+aahzaF0vRmMkZcM0VKmAZSg5yn9jq3RU='; base-uri "
    "'none'; form-action 'none'";

/// What the page has shown so far, and the sessions it could have shown
/// that the command line's filter left out.
struct pagetally {
  int shown = 0, ul = 0, dl = 0;
  int unmatched = 0;
};

/// Returns the page's opening, up to its table, headed "Who is online at
/// TITLE"; refresh (seconds, 0 for none) asks the browser to reload it.
std::string pagehead(int refresh, std::string_view title);

/// Returns the row of a session that is not hidden, as of the reading's
/// clock now, opening the table before the first, and counts it in t.
std::string pagerow(const reading::session& s, timeval now, pagetally& t);

/// Returns the page's closing: the table's end and the counts, or that
/// nobody is online, or that no session matches the filter, or with
/// table false that there is no table; now is the reading's time.
std::string pagetail(const pagetally& t, int slots, int64_t now, bool table);

/// Returns the whole page for a reading that failed: it says the list is
/// unavailable, with no user's data and no reason.
std::string pageunavailable(std::string_view title, int64_t now);

}  // namespace wexport
