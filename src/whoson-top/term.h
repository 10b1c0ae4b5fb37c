// The terminal, through ncurses: the one place that draws and reads keys.
#pragma once

#include <string>
#include <vector>

#include "whoson-top/screen.h"

namespace top {

/// Takes the terminal over: keys at once and unechoed (Ctrl-C among
/// them), no cursor, colours unless NO_COLOR is set or the terminal has
/// none; false, with why set, when it cannot.
bool termstart(std::string& why);

/// Gives the terminal back as it was.
void termend();

/// Sets width and height to the terminal's size now.
void termsize(int& width, int& height);

/// Shows lines from the top, the rest blank; with cursor, the cursor at
/// the end of the last line. False when the terminal has gone: a write
/// to it failed with EIO.
bool termdraw(const std::vector<screenline>& lines, bool cursor);

/// termkey's answer when the terminal has gone: its input at its end or
/// failing, with no key to read.
constexpr int keygone = -2;

/// Returns the next key (a byte or a keycode) within ms milliseconds, -1
/// for none or a signal, or keygone.
int termkey(int ms);

}  // namespace top
