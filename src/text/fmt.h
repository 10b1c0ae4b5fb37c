// Placeholder templates: "@", an optional conversion text and a NAME.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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
  uint32_t at, end;   // the piece's bytes in the template
  uint32_t name;      // once filled: where its name begins in the template
  uint32_t namelen;   // once filled: the name's length; 0 for the first piece
  uint32_t rest;      // once filled: the text after the name; else at
  fmt_conv conv;      // once filled: the placeholder's conversion
  std::string value;  // once filled: the value, formatted
  bool filled;
};

/// A text under expansion: its template, split at the marker into pieces.
/// Only the template is ever searched, never a value.
struct fmt_text {
  std::string tmpl;
  char marker = 0;  // the marker the pieces were split at; 0 before any call
  std::vector<fmt_piece> pieces;
};

/// Makes a text under expansion from a template.
fmt_text makefmt(std::string_view tmpl);

/// Makes a text from tmpl with the placeholders of names found, in this
/// order, and filled with nothing: a plan that fmtrefill fills.
fmt_text fmtplan(std::string_view tmpl, std::initializer_list<std::string_view> names);

/// Replaces every placeholder of name by value, formatted by the
/// placeholder's conversion text; returns how many it replaced.
int fmtparse(fmt_text& text, char marker, std::string_view name, std::string_view value);

/// Puts value, formatted anew, in every placeholder that an earlier call
/// filled for name, without searching the template; returns how many.
int fmtrefill(fmt_text& text, std::string_view name, std::string_view value);

/// Appends the finished text to out.
void fmtjoin(const fmt_text& text, std::string& out);

/// Returns the finished text.
std::string fmtjoin(const fmt_text& text);

/// Reads a printf-style string conversion text ("-10.10").
fmt_conv fmtreadconv(std::string_view conv);
