// Fuzzes the live view's texts: for any bytes, what the screen shows is
// valid UTF-8 with no control character (no escape sequence reaches the
// terminal), no noncharacter or code point that shows nothing, and
// nothing beyond ASCII where the terminal is not UTF-8; shown again it is
// the same; and a cell of it takes exactly its columns. The first byte
// sets the cell's width.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "text/visible.h"
#include "whoson-top/termtext.h"

namespace {
/// Checks that shown is what a terminal may be given.
void checkshown(std::string_view shown, bool utf8) {
  for (size_t i = 0; i < shown.size();) {
    uint32_t cp = 0;
    size_t n = text::utf8decode(shown.substr(i), cp);
    check(n != 0);
    check(cp >= 0x20 && (cp < 0x7f || cp > 0x9f));
    check(!text::ishidden(cp));
    check(utf8 || cp < 0x80);
    i += n;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  check(locale);
  if (size == 0)
    return 0;
  int cols = data[0] % 64;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (bool utf8 : {true, false}) {
    std::string shown, again, cell;
    top::screentext(in, utf8, shown);
    checkshown(shown, utf8);
    top::screentext(shown, utf8, again);
    check(again == shown);
    top::putcell(shown, cols, cell);
    checkshown(cell, utf8);
    check(top::columns(cell) == cols);
    check(cell.size() <= shown.size() + static_cast<size_t>(cols));
  }
  return 0;
}
