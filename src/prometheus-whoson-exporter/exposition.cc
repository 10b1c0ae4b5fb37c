// The metrics' answer as the scraper asks for it.
#include "prometheus-whoson-exporter/exposition.h"

#include <zlib.h>

#include <new>

#include "prometheus-whoson-exporter/negotiate.h"
#include "prometheus-whoson-exporter/openmetrics.h"
#include "reading/metrics.h"

exposition expose(const char* accept,
                  const char* acceptencoding,
                  const std::vector<prometheus::MetricFamily>& families) {
  exposition e;
  bool om = negotiateformat(accept ? accept : "") == format::openmetrics;
  e.body = om ? openmetrics(families) : promtext(families);
  e.type = om ? openmetricstype : texttype;
  e.gzipped = acceptsgzip(acceptencoding ? acceptencoding : "");
  if (e.gzipped)
    e.body = gzip(e.body);
  return e;
}

std::string gzip(std::string_view in) {
  z_stream z{};
  // Window bits 15 + 16: zlib's largest window, with the gzip wrapper.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);  // the bound leaves room for it all at once
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END)
    throw std::bad_alloc();
  return out;
}
