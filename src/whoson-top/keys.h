// What a key does to the view: the keys act at once, on the rows of the
// last refresh.
#pragma once

#include "whoson-top/view.h"

namespace top {

/// The keys that are no byte, as the terminal's edge names them; bytes
/// are themselves.
enum keycode : int {
  kup = 0x100,
  kdown,
  kpageup,
  kpagedown,
  khome,
  kend,
  kbackspace,
  kenter,
  kresize,
};

/// What a key calls for beyond the change to the view.
enum class keyresult { none, redraw, refresh, quit };

/// Applies key to v, whose order shows rows rows in pages of page rows.
keyresult applykey(viewstate& v, int key, int rows, int page);

/// Returns v's first row shown, kept where rows in pages of page rows
/// leave no blank page below it.
int clampedtop(const viewstate& v, int rows, int page);

}  // namespace top
