// The report's frame: the header banner and the footer.
#include "report.h"

#include <cstdint>

#include "text/fmt.h"
#include "text/util.h"

namespace report {

const std::string_view header =
    R"(        _______________      ___________     _____________
       /              /\    /          /\   /           /\
      /    ________  /  \  /    ______/  \ /    _____/  \
     /    /_______/ /   / /    /_____ \   /    /______ \   \____________
    /______________/   / /___________\ \_/___________\ \___/          /\
    \______________\__/  \____________\/ \____________\/,__\_____\/
    user.grp   /--------------------------------/_\__//-----------------/
 -------------//   tagline.online     action.catalog
             //---------------------------------------------------------
)";

namespace {
/// Fills name in t with value as decimal text: "%2d" when wide, else "%d".
void fillnum(text::fmt_text& t, const char* name, bool wide, int value) {
  char buf[24] = {' '};
  size_t n = 1;
  if (value < 0)
    buf[n++] = '-';
  n += text::putuint(value < 0 ? -static_cast<int64_t>(value) : value, buf + n);
  size_t from = wide && n < 3 ? 0 : 1;
  fmtparse(t, '@', name, std::string_view(buf + from, n - from));
}
}  // namespace

std::string makefooter(int num, int total, int dl, int ul) {
  text::fmt_text t = text::makefmt(footertemplate);
  fillnum(t, "NUM", true, num);
  fillnum(t, "TOTAL", true, total);
  fillnum(t, "DL", false, dl);
  fillnum(t, "UL", false, ul);
  return text::fmtjoin(t);
}

}  // namespace report
