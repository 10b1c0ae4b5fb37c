// Placeholder templates: "@", an optional conversion text and a NAME.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Marks the end of the chain of runs.
constexpr uint32_t nrun = UINT32_MAX;

/// One run of a text under expansion: template text or an inserted value,
/// as a span of the text's template copy or of its inserted bytes.
struct fmt_run {
  uint32_t off, len;
  uint32_t next;  // index of the following run; nrun at the last
  uint32_t slot;  // of an inserted run: the split that made it
  bool inserted;
};

/// A conversion text read: fill to width (after the value when left),
/// cut to prec; known is false for a form the expander does not take,
/// which inserts the value unchanged.
struct fmt_conv {
  size_t width, prec;
  bool left, known;
};

/// One placeholder replaced by a call: the run split, the marker's and
/// the name's offsets in the template, and its conversion.
struct fmt_split {
  uint32_t run, marker, name;
  fmt_conv conv;
};

/// One call of a fill: its marker and name, and its replacements, which
/// are splits[first] on.
struct fmt_step {
  char marker;
  std::string name;
  uint32_t first, count;
};

/// A text under expansion; only its template runs are ever searched.
/// Its runs are chained in text order from runs[0]. A text reset to the
/// same template and filled with the same names in the same order makes
/// the same replacements, so a refill replays the last fill's plan and
/// only formats the new values.
struct fmt_text {
  std::string tmpl;                   // the template's copy
  std::string vals;                   // inserted values, formatted, in
  size_t vlen = 0;                    // its first vlen bytes
  std::vector<fmt_run> runs;          // the text; not kept up while replaying
  std::vector<fmt_step> plan;         // the calls of this fill, or the last
  std::vector<fmt_split> splits;      // their replacements, in order
  size_t step = 0;                    // calls made in this fill
  bool replay = false;                // this fill follows the plan so far
  std::vector<fmt_run> done;          // the runs the last fill ended with, in text order
  size_t donestep = 0;                // the calls the last fill made
  std::vector<fmt_run> got;           // while replaying: each split's value
  std::string padded;                 // tmpl, then room for block copies
};

/// Makes a text under expansion from a template.
fmt_text makefmt(std::string_view tmpl);

/// Resets t to a fresh text from tmpl, keeping its storage and its plan.
void fmtreset(fmt_text& t, std::string_view tmpl);

/// Replaces every placeholder of name by value, formatted by the
/// placeholder's conversion text; returns how many it replaced.
int fmtparse(fmt_text& text, char marker, std::string_view name,
             std::string_view value);

/// Returns the bytes of one run of a text that is not replaying.
std::string_view fmtrun(const fmt_text& text, const fmt_run& r);

/// Appends the finished text, all runs in order, to out.
void fmtjoin(const fmt_text& text, std::string& out);

/// Returns the finished text.
std::string fmtjoin(const fmt_text& text);

/// Reads a printf-style string conversion text ("-10.10").
fmt_conv fmtreadconv(std::string_view conv);

