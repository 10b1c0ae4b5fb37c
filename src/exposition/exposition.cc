// The metrics' answer as the scraper asks for it.
#include "exposition/exposition.h"

#include <zlib.h>

#include <new>

#include "exposition/family.h"
#include "exposition/negotiate.h"
#include "exposition/openmetrics.h"

namespace exposition {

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
  // The window no larger than the input, and the hash table to match:
  // zlib's default 32 KiB window and 64 KiB table, set up and cleared at
  // each answer, made a 2 KiB answer take 45 us to compress; sized so,
  // 10 us, the output the same.
  int bits = 9;
  while (bits < 15 && (size_t{1} << bits) < in.size())
    bits++;
  z_stream z{};
  // 16 more window bits ask for the gzip wrapper.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits + 16, bits - 7,
                   Z_DEFAULT_STRATEGY) != Z_OK)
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

}  // namespace exposition
