// whoson-top: who is online at the FTP server, live in a terminal for the
// operator at its console, or as JSON lines for a script. It only
// observes: it never removes the table, and it never shows a hidden
// session.
#include <unistd.h>

#include <clocale>
#include <string>

#include "whoson-top/options.h"
#include "whoson-top/run.h"

namespace top {}  // namespace top

int main(int argc, char** argv) {
  // getopt's messages name the program as its other messages do.
  text::setprogname(argv, "whoson-top");
  top::topoptions o;
  if (int status = top::parsetopargs(argc, argv, o); status >= 0)
    return status;
  // The screen reads its keys from standard input.
  for (int fd : {STDOUT_FILENO, STDIN_FILENO})
    if (!o.batch && !isatty(fd)) {
      text::complain(std::string(fd ? "standard output" : "standard input") +
                     " is not a terminal; use -b for JSON lines");
      return 2;
    }
  // The characters' widths and the terminal's encoding come from the
  // locale; numbers and times are written as the page writes them.
  std::setlocale(LC_CTYPE, "");
  return o.batch ? top::runbatch(o) : top::runscreen(o);
}
