// What a key does to the view.
#include "whoson-top/keys.h"

#include <algorithm>

namespace top {

namespace {
constexpr int ctrlc = 3, escape = 27;

/// Applies key to the filter being typed.
keyresult editkey(viewstate& v, int key) {
  if (key == kenter || key == '\n' || key == '\r') {
    // The typed text takes effect only here, so the old filter stays in force while the new one is
    // being typed, and Enter on an empty edit clears it.
    v.filter = v.edit;
    v.editing = false;
    v.top = 0;
  } else if (key == escape) {
    v.editing = false;
  } else if (key == kbackspace || key == 127 || key == 8) {
    // A whole UTF-8 character goes: its continuation bytes, then its lead.
    while (!v.edit.empty() && (static_cast<unsigned char>(v.edit.back()) & 0xc0) == 0x80)
      v.edit.pop_back();
    // For é, bytes 0xc3 0xa9, the loop has dropped 0xa9 and this drops 0xc3. The test is needed
    // because a backspace on empty text also comes here.
    if (!v.edit.empty())
      v.edit.pop_back();
  } else if (key >= 0x20 && key < 0x100 && key != 0x7f && v.edit.size() < 255) {
    v.edit += static_cast<char>(key);
  } else {
    return keyresult::none;
  }
  return keyresult::redraw;
}
}  // namespace

int clampedtop(const viewstate& v, int rows, int page) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  // With 200 rows and a page of 36 the last top is 164; with 10 rows it is 0.
  return std::clamp(v.top, 0, std::max(0, rows - std::max(page, 1)));
}

keyresult applykey(viewstate& v, int key, int rows, int page) {
  // Tested before the editing and help branches, so that Ctrl-C quits from either of them instead
  // of being typed or merely closing the help.
  if (key == ctrlc)
    return keyresult::quit;
  if (key == kresize)
    return keyresult::redraw;
  if (v.editing)
    return editkey(v, key);
  if (v.help) {
    v.help = false;
    return keyresult::redraw;
  }
  page = std::max(page, 1);
  // Brought into range before the key acts as well as after, since rows may have gone since the
  // last key. With top 190, 50 rows and a page of 36, top becomes 14 first, so kup shows 13 at
  // once.
  v.top = clampedtop(v, rows, page);
  switch (key) {
    case 'q':
    case 'Q':
      return keyresult::quit;
    case ' ':
      return keyresult::refresh;
    case 's':
      v.sort = static_cast<sortby>((static_cast<int>(v.sort) + 1) % nsorts);
      break;
    case 'r':
      v.reverse = !v.reverse;
      break;
    case '/':
      v.editing = true;
      v.edit.clear();
      break;
    case 'i':
      v.hideidle = !v.hideidle;
      v.top = 0;
      break;
    case 't':
      v.only = static_cast<transfers>((static_cast<int>(v.only) + 1) % ntransfers);
      v.top = 0;
      break;
    case '?':
    case 'h':
      v.help = true;
      break;
    case kup:
      v.top--;
      break;
    case kdown:
      v.top++;
      break;
    case kpageup:
      v.top -= page;
      break;
    case kpagedown:
      v.top += page;
      break;
    case khome:
      v.top = 0;
      break;
    case kend:
      // This is past the last row on purpose; the clamp below turns it into the top of the last
      // full page.
      v.top = rows;
      break;
    default:
      return keyresult::none;
  }
  v.top = clampedtop(v, rows, page);
  return keyresult::redraw;
}

}  // namespace top
