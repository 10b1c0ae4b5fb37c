// The metrics' answer as the scraper asks for it: its format by the
// Accept header, gzip-compressed by Accept-Encoding.
#pragma once

#include <prometheus/metric_family.h>

#include <string>
#include <string_view>
#include <vector>

namespace exposition {

/// The content type of the text format 0.0.4.
constexpr char texttype[] = "text/plain; version=0.0.4; charset=utf-8";

/// A metrics answer: its body, content type and content coding.
struct exposition {
  std::string body;
  const char* type;
  bool gzipped;
};

/// Returns families as the headers accept and acceptencoding ask for
/// (null for a header not sent): OpenMetrics or the text format, and
/// compressed with gzip when that is asked for.
exposition expose(const char* accept,
                  const char* acceptencoding,
                  const std::vector<prometheus::MetricFamily>& families);

/// Returns in compressed by gzip (RFC 1952), at zlib's default level,
/// with a window no larger than in needs.
/// Throws std::bad_alloc when zlib runs out of memory.
std::string gzip(std::string_view in);

}  // namespace exposition
