// Content negotiation for the metrics: which format and which encoding a
// scraper's Accept and Accept-Encoding headers ask for.
#pragma once

#include <string_view>

namespace exposition {

/// The exposition formats the exporter writes.
enum class format { text, openmetrics };

/// Returns the format that accept weighs highest: OpenMetrics 1.0.0 when
/// its weight is above the text format's, else the text format 0.0.4
/// (for no header, a tie, protobuf or anything the header does not
/// match). The most specific media range that matches an offer gives its
/// weight, by RFC 9110.
format negotiateformat(std::string_view accept);

/// Returns whether acceptencoding asks for gzip: its weight (or that of
/// "*") above 0 and at least that of identity, when the header names it
/// or "*".
bool acceptsgzip(std::string_view acceptencoding);

}  // namespace exposition
