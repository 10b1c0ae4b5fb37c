#include "exposition/exposition.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "exposition/family.h"
#include "exposition/openmetrics.h"

namespace exposition {

namespace {
/// Returns gzip data z inflated, or "<bad>" when it is not one whole
/// gzip member.
std::string gunzip(const std::string& z) {
  z_stream s{};
  if (inflateInit2(&s, 15 + 16) != Z_OK)
    return "<bad>";
  std::string out(1 << 20, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  bool whole = r == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return whole ? out : "<bad>";
}

TEST(Exposition, FormatAndEncoding) {
  std::vector<prometheus::MetricFamily> families = {
      {"requests_total", "Requests.", prometheus::MetricType::Counter, {{}}}};
  const char* prom2 =
      "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
      "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";
  struct {
    const char *accept, *encoding;
    bool om, gzipped;
  } cases[] = {
      {prom2, "gzip", true, true},
      {prom2, nullptr, true, false},
      {nullptr, nullptr, false, false},
      {"*/*", "gzip;q=0", false, false},
      {"*/*", "gzip, deflate, br", false, true},
  };
  for (const auto& c : cases) {
    exposition e = expose(c.accept, c.encoding, families);
    std::string body = c.gzipped ? gunzip(e.body) : e.body;
    EXPECT_EQ(std::string(e.type), c.om ? openmetricstype : texttype);
    EXPECT_EQ(body, c.om ? openmetrics(families) : promtext(families));
    EXPECT_EQ(e.gzipped, c.gzipped);
  }
}

TEST(Exposition, GzipRoundTrips) {
  std::mt19937 random(7);
  std::string noise(300000, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  for (const std::string& in :
       {std::string(), std::string("# EOF\n"), std::string(200000, 'a'), noise}) {
    std::string z = gzip(in);
    ASSERT_GE(z.size(), 18u);
    EXPECT_EQ(z.substr(0, 3), "\x1f\x8b\x08");  // a gzip member, deflated
    EXPECT_EQ(gunzip(z), in);
  }
  EXPECT_LT(gzip(std::string(200000, 'a')).size(), 1000u);
}
}  // namespace

}  // namespace exposition
