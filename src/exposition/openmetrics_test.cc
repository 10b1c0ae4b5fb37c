/*
 * Builds metric families by hand and compares all that openmetrics writes for them, byte for byte.
 * The order of the TYPE, UNIT and HELP lines, the order of labels and the form of each number are
 * therefore part of what is tested. Each row of the main table is exported as a family of its own,
 * and omescape is reached only through the help texts and label values.
 */
#include "exposition/openmetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace exposition {

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using namespace std::string_literals;

/// Returns a sample of value with labels.
ClientMetric sample(double value, std::vector<ClientMetric::Label> labels = {}) {
  ClientMetric m;
  m.label = std::move(labels);
  // The exporter reads just the member that the family's type selects, so setting all three lets
  // one helper serve counter, gauge and untyped families.
  m.counter.value = m.gauge.value = m.untyped.value = value;
  return m;
}

TEST(OpenMetrics, Families) {
  const double inf = std::numeric_limits<double>::infinity();
  ClientMetric stamped = sample(2);
  // Milliseconds: division by 1000 gives 1766361600 and a remainder of 123, written as
  // 1766361600.123. A timestamp of 0 means none, and the line then ends after the value.
  stamped.timestamp_ms = 1766361600123;
  ClientMetric early = sample(3);
  // The division truncates towards zero, giving -1 and -500. The quotient brings the minus sign
  // and the remainder is written without its own, hence -1.500.
  early.timestamp_ms = -1500;
  ClientMetric summary;
  // The count comes first, then the sum, then pairs of quantile and value. Quantile 1 must come
  // out as "1.0" in its label, though a sample value of 1 is written as plain 1.
  summary.summary = {3, 1.5, {{0.5, 0.25}, {1, 0.75}}};
  ClientMetric histogram;
  // A bucket holds its cumulative count before its upper bound, so {3, 1} means three observations
  // up to 1. The last bound is finite, so the exporter has to add a +Inf bucket, holding the
  // sample count of 4.
  histogram.histogram = {4, 2.5, {{1, 0.1}, {3, 1}}};
  ClientMetric closed;
  // The buckets already end at infinity here, and a second +Inf bucket must not be added.
  closed.histogram = {4, 2.5, {{1, 1}, {4, inf}}};
  struct {
    MetricFamily family;
    // Leaves out the closing "# EOF", which the loop adds. It is a std::string because one label
    // value holds a NUL: that row needs the s suffix on its literal, or the expected text would
    // stop at that byte.
    std::string want;
  } cases[] = {
      {{"whoson_up", "Whether it was read.", MetricType::Gauge, {sample(1)}},
       "# TYPE whoson_up gauge\n# HELP whoson_up Whether it was read.\nwhoson_up 1\n"},
      // A counter's family is named without _total, its samples with it.
      {{"whoson_logins_total", "Logins.", MetricType::Counter, {sample(7)}},
       "# TYPE whoson_logins counter\n# HELP whoson_logins Logins.\nwhoson_logins_total 7\n"},
      {{"requests", "", MetricType::Counter, {sample(1, {{"code", "200"}})}},
       "# TYPE requests counter\nrequests_total{code=\"200\"} 1\n"},
      {{"_total", "", MetricType::Counter, {sample(1)}}, "# TYPE _total counter\n_total_total 1\n"},
      {{"x_total", "", MetricType::Gauge, {sample(1)}}, "# TYPE x_total gauge\nx_total 1\n"},
      // Units from the name's last word, a counter's before _total.
      {{"process_cpu_seconds_total", "CPU.", MetricType::Counter, {sample(0.5)}},
       "# TYPE process_cpu_seconds counter\n# UNIT process_cpu_seconds seconds\n"
       "# HELP process_cpu_seconds CPU.\nprocess_cpu_seconds_total 0.5\n"},
      {{"whoson_transferred_bytes_total",
        "",
        MetricType::Counter,
        {sample(1e20, {{"direction", "upload"}})}},
       "# TYPE whoson_transferred_bytes counter\n# UNIT whoson_transferred_bytes bytes\n"
       "whoson_transferred_bytes_total{direction=\"upload\"} 1e+20\n"},
      {{"whoson_transfer_bytes_per_second", "", MetricType::Gauge, {}},
       "# TYPE whoson_transfer_bytes_per_second gauge\n"},
      {{"bytes", "", MetricType::Gauge, {}}, "# TYPE bytes gauge\n"},
      {{"x_ratio", "", MetricType::Untyped, {sample(-0.25)}},
       "# TYPE x_ratio unknown\n# UNIT x_ratio ratio\nx_ratio -0.25\n"},
      // Escapes: help and label values alike, invalid UTF-8 as U+FFFD.
      {{"e",
        "a \\ \"b\"\nc\td\r",
        MetricType::Gauge,
        {sample(1, {{"a", "\\\"\n"}, {"b", "}, c=\"d\" 1\n# EOF"}})}},
       "# TYPE e gauge\n# HELP e a \\\\ \\\"b\\\"\\nc\td\r\n"
       "e{a=\"\\\\\\\"\\n\",b=\"}, c=\\\"d\\\" 1\\n# EOF\"} 1\n"},
      {{"u",
        "\xe2\x82\xac \xe2\x82 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \xf0\x9f\x98\x80 \xff",
        MetricType::Gauge,
        {sample(1, {{"v", std::string("\0\xef\xbf\xbe\xe2\x80\x8b", 7)}})}},
       "# TYPE u gauge\n# HELP u \xe2\x82\xac \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd "
       "\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd "
       "\xf0\x9f\x98\x80 \xef\xbf\xbd\n"
       "u{v=\"\0\xef\xbf\xbe\xe2\x80\x8b\"} 1\n"s},
      // Values and timestamps.
      {{"v",
        "",
        MetricType::Gauge,
        {sample(NAN), sample(inf), sample(-inf), sample(0), sample(1.0 / 3), stamped, early}},
       "# TYPE v gauge\nv NaN\nv +Inf\nv -Inf\nv 0\nv 0.3333333333333333\n"
       "v 2 1766361600.123\nv 3 -1.500\n"},
      {{"t", "", MetricType::Gauge, {sample(1)}}, "# TYPE t gauge\nt 1\n"},
      // Summaries and histograms, with the +Inf bucket they must have.
      {{"s_seconds", "", MetricType::Summary, {summary}},
       "# TYPE s_seconds summary\n# UNIT s_seconds seconds\n"
       "s_seconds{quantile=\"0.5\"} 0.25\ns_seconds{quantile=\"1.0\"} 0.75\n"
       "s_seconds_sum 1.5\ns_seconds_count 3\n"},
      {{"h", "", MetricType::Histogram, {histogram, closed}},
       "# TYPE h histogram\nh_bucket{le=\"0.1\"} 1\nh_bucket{le=\"1.0\"} 3\n"
       "h_bucket{le=\"+Inf\"} 4\nh_sum 2.5\nh_count 4\n"
       "h_bucket{le=\"1.0\"} 1\nh_bucket{le=\"+Inf\"} 4\nh_sum 2.5\nh_count 4\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openmetrics({c.family}), c.want + "# EOF\n") << c.family.name;
}

// The end marker is written even with no families, since it is how a reader tells a complete
// exposition from one cut short.
TEST(OpenMetrics, NothingIsJustTheEnd) {
  EXPECT_EQ(openmetrics({}), "# EOF\n");
}
}  // namespace

}  // namespace exposition
