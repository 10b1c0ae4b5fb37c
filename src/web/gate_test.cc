/*
 * Feeds header fields one by one to framingnote, which gathers them in a framing, then asks
 * framingbad whether the message must be refused. A table row holds the fields in order, the
 * HTTP/1.0 flag and the expected verdict. The flag enters only at the last step, so chunked passes
 * by itself but is refused with the flag set.
 */
#include "web/gate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace web {
namespace {

TEST(Gate, FramingInDoubtIsRefused) {
  using fields = std::vector<std::pair<std::string, std::string>>;
  // Length with chunked stands in both orders, because fields are noted one at a time and the
  // verdict must not hang on which came first.
  const struct {
    const char* what;
    fields headers;
    bool http10, bad;
  } cases[] = {
      {"no body", {{"Host", "x"}}, false, false},
      {"one length", {{"Content-Length", "40"}}, false, false},
      {"one length, HTTP/1.0", {{"Content-Length", "40"}}, true, false},
      {"chunked", {{"Transfer-Encoding", "chunked"}}, false, false},
      {"chunked in any case, spaced", {{"transfer-encoding", " Chunked\t"}}, false, false},
      {"two lengths", {{"Content-Length", "0"}, {"Content-Length", "40"}}, false, true},
      {"two lengths alike", {{"content-length", "5"}, {"Content-Length", "5"}}, false, true},
      {"length and chunked",
       {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
       false,
       true},
      {"chunked and length",
       {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}},
       false,
       true},
      {"another coding", {{"Transfer-Encoding", "gzip"}}, false, true},
      {"chunked not last", {{"Transfer-Encoding", "chunked, gzip"}}, false, true},
      {"chunked after another", {{"Transfer-Encoding", "gzip, chunked"}}, false, true},
      {"chunked twice",
       {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}},
       false,
       true},
      {"empty coding", {{"Transfer-Encoding", ""}}, false, true},
      {"chunked, HTTP/1.0", {{"Transfer-Encoding", "chunked"}}, true, true},
      {"a longer name", {{"Content-Lengths", "1"}, {"Content-Length", "1"}}, false, false},
  };
  for (const auto& c : cases) {
    // Made anew for each row, since notes add up: a length left over from one row would count as a
    // second in the next.
    framing f;
    for (const auto& [name, value] : c.headers)
      framingnote(f, name, value);
    EXPECT_EQ(framingbad(f, c.http10), c.bad) << c.what;
  }
}

}  // namespace
}  // namespace web
