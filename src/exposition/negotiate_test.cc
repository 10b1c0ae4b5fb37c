/*
 * Runs negotiateformat and acceptsgzip over tables of literal headers and compares each answer
 * with the one written beside it. Both functions get nothing but the header text, so the rows
 * share no state and their order does not matter. A change to the parsing shows up as a list of
 * the headers whose answer has changed.
 */
#include "exposition/negotiate.h"

#include <gtest/gtest.h>

namespace exposition {

namespace {
constexpr format om = format::openmetrics, text = format::text;

TEST(Negotiate, AcceptHeaders) {
  struct {
    // The empty string stands for an absent header too, as negotiateformat takes a view and has no
    // other way to be told of none.
    const char* accept;
    format want;
  } cases[] = {
      // What scrapers send.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
       "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       om},  // Prometheus 2.42
      {"application/openmetrics-text;version=1.0.0;escaping=allow-utf-8;q=0.6,"
       "application/openmetrics-text;version=0.0.1;q=0.5,text/plain;version=1.0.0;"
       "escaping=allow-utf-8;q=0.4,text/plain;version=0.0.4;q=0.3,*/*;q=0.2",
       om},  // Prometheus 3.0
      {"application/openmetrics-text;version=1.0.0;escaping=allow-utf-8;q=0.6,"
       "application/openmetrics-text;version=0.0.1;escaping=allow-utf-8;q=0.5,"
       "text/plain;version=1.0.0;escaping=allow-utf-8;q=0.4,"
       "text/plain;version=0.0.4;escaping=allow-utf-8;q=0.3,*/*;q=0.2",
       om},  // Prometheus 3.3
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited;q=0.7,text/plain;version=0.0.4;q=0.3,*/*;q=0.2",
       text},  // protobuf first, as Prometheus 2 asks for native histograms
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited;q=0.6,application/openmetrics-text;version=1.0.0;q=0.5,"
       "text/plain;version=0.0.4;q=0.3,*/*;q=0.2",
       om},           // protobuf, then OpenMetrics
      {"*/*", text},  // curl
      {"", text},     // no header
      {"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,*/*;q=0.8", text},
      {"text/plain", text},
      {"text/plain;version=0.0.4", text},
      // OpenMetrics asked for in other ways.
      {"application/openmetrics-text", om},
      {"Application/OpenMetrics-Text; Version=\"1.0.0\"; charset=UTF-8", om},
      {"application/openmetrics-text;version=1.0.0, */*", om},
      {"application/*;q=0.9, text/plain;q=0.8", om},
      {"text/plain;q=0.1, application/openmetrics-text;q=0.2", om},
      // Not OpenMetrics 1.0.0, or weighed below the text format.
      {"application/openmetrics-text;version=0.0.1", text},
      {"application/openmetrics-text;version=2.0.0", text},
      {"application/openmetrics-text;charset=latin1", text},
      {"application/openmetrics-text;q=0", text},
      {"application/openmetrics-text;q=0.5, text/plain;q=0.5", text},
      {"application/openmetrics-text;q=0.5, */*", text},
      {"application/openmetrics-text;q=0, */*", text},
      {"application/*;q=0.5, text/*", text},
      {"application/openmetrics-text;version=1.0.0;q=0.5, text/plain;version=0.0.4;q=0.2, "
       "text/plain;q=0.9",
       om},  // the most specific range sets the weight
      {"application/openmetrics-text;q=0.5, application/*;q=0.9, text/plain;q=0.6", text},
      // Malformed: the element is left out.
      {"application/openmetrics-text;q=2", text},
      {"application/openmetrics-text;q=0.5x", text},
      {"application/openmetrics-text;q=0.12345", text},
      {"application/openmetrics-text;q=1.5, text/plain;q=0.1", text},
      {"application/openmetrics-text;q=1.000", om},
      {"application/openmetrics-text;version=\"1,0\", text/plain;q=0.1", text},
      {"\xff\xfe garbage ;;,, ==", text},
      {"application/openmetrics-text/x", text},
      {"/", text},
      {",,,", text},
      {"application/openmetrics-text;version", text},
      {"*/openmetrics-text", text},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed header tells which row
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(negotiateformat(c.accept), c.want) << c.accept;
}

// A missing q counts as 1, so "gzip;q=0.5, identity" sets 0.5 against 1 and refuses gzip, while
// equal weights of 0.5 accept it. A coding's own entry goes before "*": in "gzip;q=0, *" gzip
// stays at 0, and in "gzip;q=0.5, *" it is identity that takes the 1 from "*". The whole token
// must match, so x-gzip is accepted as another name for gzip but gzipx is not.
TEST(Negotiate, AcceptEncoding) {
  struct {
    const char* encoding;
    bool gzip;
  } cases[] = {
      {"gzip", true},  // Prometheus
      {"gzip, deflate, br", true},
      {"deflate, gzip;q=1.0, *;q=0.5", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0.5", true},
      {"identity;q=0.5, gzip;q=0.5", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip;q=0, *", false},
      {"*;q=0", false},
      {"gzip;q=0.5, identity", false},
      {"gzip;q=0.5, *", false},  // identity through *, above gzip
      {"gzip;q=bad", false},
      {"gzipx", false},
      {"identity;q=0, gzip;q=0.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(acceptsgzip(c.encoding), c.gzip) << c.encoding;
}
}  // namespace

}  // namespace exposition
