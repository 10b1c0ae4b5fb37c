// Whether the terminal's description lets the screen be drawn.
#pragma once

#include <string>

namespace top {

/// Returns why the terminal that TERM names cannot show the screen on fd,
/// or "" when it can. It asks the terminal database alone: ncurses never
/// frees a screen that newterm could not make or that was given up.
std::string termcheck(int fd);

}  // namespace top
