// The screen laid out: the header, the column heads and the rows of a
// snapshot as the view shows them, or the keys, each line no wider than
// the terminal.
#pragma once

#include <string>
#include <vector>

#include "whoson-top/rows.h"
#include "whoson-top/view.h"

namespace top {

/// How a line or a part of it looks: a transfer's row is strong, its
/// action upload or download.
enum class look { plain, title, head, strong, upload, download, idle, prompt };

/// One line of the screen: its text, and the bytes [from, to) of it (a
/// row's action) that look as span does.
struct screenline {
  std::string text;
  look line = look::plain;
  look span = look::plain;
  size_t from = 0, to = 0;
};

/// What the screen is laid out for.
struct screeninfo {
  int width, height;
  bool utf8;          // as screentext takes it
  std::string host;   // as screentext shows it
  std::string delay;  // the refresh interval's text: "2", "0.5"
  std::string keep;   // the command line's filter, as filtertext words it, or ""
};

/// The lines above the rows: the title, the counts, the choices in force
/// and the column heads.
constexpr int headlines = 4;

/// Returns how many rows a screen of height lines shows at once, with
/// editing when a filter is being typed on its last line.
int pagerows(int height, bool editing);

/// The columns' widths for snap's rows shown (indexes into its rows) on
/// width columns; 0 for a column left out.
struct widths {
  int user, group, age, action, dir, tagline;
};

/// Returns the widths for rows shown of snap on width columns: the
/// tagline dropped first, then the directory, then the group, then the
/// time online; the user and the action always kept.
widths fitcolumns(const snapshot& snap, const std::vector<int>& shown, int width);

/// Sets out to the screen's lines for snap as v shows its rows shown.
void layout(const snapshot& snap,
            const viewstate& v,
            const std::vector<int>& shown,
            const screeninfo& info,
            std::vector<screenline>& out);

}  // namespace top
