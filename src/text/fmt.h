// Placeholder templates: "@", an optional conversion text and a NAME.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

/// A conversion text read: fill to width (after the value when left),
/// cut to prec; known is false for a form the expander does not take,
/// which inserts the value unchanged.
struct fmt_conv {
  size_t width, prec;
  bool left, known;
};

/// One piece of a template: a marker and the text up to the next marker,
/// or the text before the first marker. A filled piece shows its value,
/// then the template text from rest to end.
struct fmt_piece {
  size_t at, end;     // the piece's bytes in the template
  size_t rest;        // once filled: the text after the name; else at
  int call;           // once filled: which of the text's calls filled it; else -1
  fmt_conv conv;      // once filled: the placeholder's conversion
  std::string value;  // once filled: the value, formatted
  bool filled;
};

/// A text under expansion: its template, split at the marker into pieces.
/// Only the template is ever searched, never a value.
struct fmt_text {
  std::string tmpl;
  char marker = 0;  // the marker the pieces were split at
  int calls = 0;    // fmtparse calls made on the text
  std::vector<fmt_piece> pieces;
};

/// Makes a text under expansion from a template.
fmt_text makefmt(std::string_view tmpl);

/// Makes a text from tmpl with the placeholders of names found, in this
/// order, and filled with nothing: a plan for fmtfill.
fmt_text fmtplan(std::string_view tmpl, std::span<const std::string_view> names);

/// Replaces every placeholder of name by value, formatted by the
/// placeholder's conversion text; returns how many it replaced.
int fmtparse(fmt_text& text, char marker, std::string_view name, std::string_view value);

/// Appends plan's text to out with values[k], formatted, in the
/// placeholders that its k-th call filled: the same text as a fresh
/// template filled in that order, without searching it again.
void fmtfill(const fmt_text& plan, std::span<const std::string_view> values, std::string& out);

/// Appends the finished text to out.
void fmtjoin(const fmt_text& text, std::string& out);

/// Returns the finished text.
std::string fmtjoin(const fmt_text& text);

/// Reads a printf-style string conversion text ("-10.10").
fmt_conv fmtreadconv(std::string_view conv);

}  // namespace text
