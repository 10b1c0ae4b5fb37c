// Whether the terminal's description lets the screen be drawn. term.h
// defines names such as "lines" and "columns" as macros, so it is kept to
// this file.
#include "whoson-top/terminfo.h"

#include <curses.h>
#include <term.h>

namespace top {

std::string termcheck(int fd) {
  int err = 0;
  if (setupterm(nullptr, fd, &err) != OK)
    return "cannot use the terminal: TERM is unset or unknown";
  // One that cannot move the cursor, "dumb", would get the lines run together.
  char* cup = tigetstr("cup");
  bool moves = cup && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return moves ? "" : "cannot use the terminal: it cannot move the cursor";
}

}  // namespace top
