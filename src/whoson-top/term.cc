// The terminal, through ncurses.
#include "whoson-top/term.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "whoson-top/keys.h"
#include "whoson-top/terminfo.h"
#include "whoson-top/termtext.h"

namespace top {

namespace {
bool colour = false;

/// The colour pairs of the transfers, on the terminal's own background.
enum { uppair = 1, downpair = 2 };

/// Returns the attributes that l calls for.
attr_t attrof(look l) {
  switch (l) {
    case look::title:
    case look::prompt:
    case look::strong:
      return A_BOLD;
    case look::head:
      return A_REVERSE;
    case look::upload:
      return A_BOLD | (colour ? COLOR_PAIR(uppair) : 0);
    case look::download:
      return A_BOLD | (colour ? COLOR_PAIR(downpair) : 0);
    case look::idle:
      return A_DIM;
    case look::plain:
      break;
  }
  return A_NORMAL;
}

/// Writes part of a line in look l.
void put(std::string_view s, look l) {
  attrset(attrof(l));
  addnstr(s.data(), static_cast<int>(s.size()));
}

/// What waitkey saw.
enum class waited { time, input, gone };

/// Waits up to ms milliseconds (or a signal) for standard input to have
/// something to tell, a key, its end or an error, or for standard
/// output's terminal to hang up, as a pty does whose master was closed.
waited waitkey(int ms) {
  pollfd p[] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  if (poll(p, 2, ms) <= 0)
    return waited::time;
  if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))
    return waited::gone;
  return p[0].revents ? waited::input : waited::time;
}
}  // namespace

bool termstart(std::string& why) {
  why = termcheck(fileno(stdout));
  if (!why.empty())
    return false;
  if (!newterm(nullptr, stdout, stdin)) {
    why = "cannot use the terminal: TERM is unset or unknown";
    return false;
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  const char* nocolor = std::getenv("NO_COLOR");
  colour = !(nocolor && *nocolor) && has_colors() && start_color() == OK;
  if (colour) {
    use_default_colors();  // the terminal's own foreground and background
    init_pair(uppair, COLOR_GREEN, -1);
    init_pair(downpair, COLOR_CYAN, -1);
  }
  return true;
}

void termend() {
  endwin();
}

void termsize(int& width, int& height) {
  getmaxyx(stdscr, height, width);
}

bool termdraw(const std::vector<screenline>& lines, bool cursor) {
  int width, height;
  termsize(width, height);
  erase();
  int y = 0;
  for (const screenline& l : lines) {
    if (y >= height)
      break;
    move(y++, 0);
    std::string_view t = l.text;
    if (l.span != l.line && l.to > l.from && l.to <= t.size()) {
      put(t.substr(0, l.from), l.line);
      put(t.substr(l.from, l.to - l.from), l.span);
      put(t.substr(l.to), l.line);
    } else {
      put(t, l.line);
    }
    if (l.line == look::head)  // the heads' bar runs the whole width
      for (int x = columns(t); x < width; x++)
        addch(' ');
  }
  attrset(A_NORMAL);
  if (cursor && !lines.empty() && y > 0)
    move(y - 1, std::min(columns(lines[y - 1].text), width - 1));
  curs_set(cursor ? 1 : 0);
  // ncurses drops what a failing write left unwritten and says nothing;
  // the write's errno is all that tells of a terminal that went away.
  errno = 0;
  refresh();
  return errno != EIO;
}

int termkey(int ms) {
  // A key ncurses holds already (the rest of a sequence that matched no
  // key) comes first; only then is the wait its own, since getch says
  // ERR alike for no key and for an input at its end or failing, which
  // poll calls ready for ever: taking that ERR as no key would spin.
  timeout(0);
  int c = getch();
  if (c == ERR) {
    switch (waitkey(ms)) {
      case waited::time:
        return -1;
      case waited::gone:
        return keygone;
      case waited::input:
        break;
    }
    c = getch();
    if (c == ERR)  // ready, and still no key: its end or an error
      return keygone;
  }
  switch (c) {
    case ERR:
      return -1;
    case KEY_UP:
      return kup;
    case KEY_DOWN:
      return kdown;
    case KEY_PPAGE:
      return kpageup;
    case KEY_NPAGE:
      return kpagedown;
    case KEY_HOME:
      return khome;
    case KEY_END:
      return kend;
    case KEY_BACKSPACE:
      return kbackspace;
    case KEY_ENTER:
      return kenter;
    case KEY_RESIZE:
      return kresize;
  }
  return c >= 0 && c < 0x100 ? c : -1;
}

}  // namespace top
