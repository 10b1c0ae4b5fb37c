// The terminal, through ncurses: the one place that draws and reads keys.
#pragma once

#include <string>
#include <vector>

#include "whoson-top/screen.h"

/// Takes the terminal over: keys at once and unechoed (Ctrl-C among
/// them), no cursor, colours unless NO_COLOR is set or the terminal has
/// none; false, with why set, when it cannot.
bool termstart(std::string& why);

/// Gives the terminal back as it was.
void termend();

/// Sets width and height to the terminal's size now.
void termsize(int& width, int& height);

/// Shows lines from the top, the rest blank; with cursor, the cursor at
/// the end of the last line.
void termdraw(const std::vector<screenline>& lines, bool cursor);

/// Returns the next key (a byte or a keycode) within ms milliseconds, or
/// -1 for none or a signal.
int termkey(int ms);
