// Placeholder templates: "@", an optional conversion text and a NAME.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// One run of a text under expansion: template text or an inserted value.
struct fmt_run {
  std::string text;
  bool inserted;
};

/// A text under expansion; only its template runs are ever searched.
struct fmt_text {
  std::vector<fmt_run> runs;
};

/// Makes a text under expansion from a template.
fmt_text makefmt(std::string_view tmpl);

/// Replaces every placeholder of name by value, formatted by the
/// placeholder's conversion text; returns how many it replaced.
int fmtparse(fmt_text& text, char marker, std::string_view name,
             std::string_view value);

/// Appends the finished text, all runs in order, to out.
void fmtjoin(const fmt_text& text, std::string& out);

/// Returns the finished text.
std::string fmtjoin(const fmt_text& text);

/// Formats value by a printf-style string conversion text ("-10.10").
std::string fmtconvert(std::string_view conv, std::string_view value);
