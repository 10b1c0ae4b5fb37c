#include "listing/hidden.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// Reads a list from text; returns its entries in chain order.
std::vector<std::string> entries(const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  int err = 0;
  hidden_dir* list = readhidden(f, err);
  fclose(f);
  EXPECT_EQ(err, 0);
  std::vector<std::string> out;
  for (hidden_dir* h = list; h; h = h->next)
    out.push_back(h->dir);
  free_hidden_dirs(list);
  return out;
}

/// Returns whether a list made of text hides a stranger in cwd.
bool hides(const std::string& text, std::string_view cwd) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  int err = 0;
  hidden_dir* list = readhidden(f, err);
  fclose(f);
  bool h = is_hidden(42, cwd, 7, list);
  free_hidden_dirs(list);
  return h;
}

using v = std::vector<std::string>;

TEST(HiddenDirs, Prefixes) {
  const struct {
    const char* entry;
    const char* cwd;
    bool hidden;
  } cases[] = {
      {"/site/priv", "/site/priv", true},
      {"/site/priv", "/site/priv/incoming", true},
      {"/site/priv", "/site/private", true},
      {"/site/priv", "/SITE/Priv/x", true},
      {"/site/priv", "/site/pri", false},
      {"/site/priv", "/site", false},
      {"/site/priv/", "/site/priv", false},
      {"/site/priv/", "/site/priv/x", true},
      {"/priv", "/site/priv", false},
      {"/", "/site", true},
      {"/", "/anything/else", true},
      {"/site/\xc3\xa9", "/site/\xc3\x89", false},  // only ASCII letters fold
      {"/site/x ", "/site/x", false},
      {"/site/x ", "/site/x y", true},
      {"  ", "  /x", true},
      {"  ", "/site", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hides(std::string(c.entry) + "\n", c.cwd), c.hidden) << c.entry << " vs " << c.cwd;
}

TEST(HiddenDirs, CallerNeverHidden) {
  hidden_dir h{"/", nullptr};
  EXPECT_TRUE(is_hidden(42, "/site", 7, &h));
  EXPECT_FALSE(is_hidden(7, "/site", 7, &h));
  EXPECT_FALSE(is_hidden(42, "/site", 7, nullptr));
}

TEST(HiddenDirs, FileFormat) {
  const std::string l300(300, 'a'), l299(299, 'b');
  const struct {
    std::string text;
    v want;
  } cases[] = {
      {"", {}},
      {"# only\n\n#comments\n\n", {}},
      {"#c\n/site/private\n", {"/site/private"}},
      {" #x\n", {" #x"}},
      {"/a\r\n/b\r\n", {"/b", "/a"}},
      {"/a \n", {"/a "}},
      {"   \n", {"   "}},
      {"\t/a\t\n", {"\t/a\t"}},
      {l300 + "\n", {"a", std::string(299, 'a')}},
      {l299 + "\n", {l299}},
      {std::string("/a\0b\n/c\n", 8), {"/c", "/a"}},
      {std::string("\0x\n", 3), {}},
      {"/a\r/b\r/c\n", {"/a"}},
      {"/last", {"/last"}},
      {"/d\n/d\n", {"/d", "/d"}},
      {"/x/../y//\n", {"/x/../y//"}},
      {"/Site/PRIV\n", {"/site/priv"}},  // kept folded
  };
  for (const auto& c : cases)
    EXPECT_EQ(entries(c.text), c.want) << c.text;
}

TEST(HiddenDirs, WordBoundariesAndOddBytes) {
  // Entries of every length around the eight-byte words, against
  // directories one byte shorter, equal, longer, and one byte off.
  for (size_t n = 1; n <= 20; n++) {
    std::string e;
    for (size_t i = 0; i < n; i++)
      e += "aZ@[`{\x80\xc1/9"[i % 10];
    std::string up = e;
    for (char& c : up)
      c = c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c;
    EXPECT_TRUE(hides(e + "\n", e)) << n;
    EXPECT_TRUE(hides(e + "\n", up + "tail")) << n;
    EXPECT_FALSE(hides(e + "\n", e.substr(0, n - 1))) << n;
    EXPECT_FALSE(hides(e + "\n", e.substr(0, n - 1) + std::string(1, '\0') + "x")) << n;
    std::string off = e;
    off[n - 1] ^= 0x01;
    EXPECT_FALSE(hides(e + "\n", off)) << n;
  }
  EXPECT_TRUE(hides("/x\n", "/X" + std::string(600, 'y')));  // longer than any field
  EXPECT_FALSE(hides("/z\n", "/X" + std::string(600, 'y')));
}

TEST(HiddenDirs, EntriesMadeByHand) {
  // Bytes after the NUL do not count, and a text longer than any
  // directory never hides one of that length.
  hidden_dir junk;
  std::memset(junk.dir, 'x', sizeof junk.dir);
  std::strcpy(junk.dir, "/site/a");
  junk.next = nullptr;
  EXPECT_TRUE(is_hidden(42, "/site/abc", 7, &junk));
  std::memset(junk.dir, 'y', sizeof junk.dir - 1);
  junk.dir[sizeof junk.dir - 1] = '\0';
  for (size_t n : {1, 7, 8, 295, 296, 302, 303, 304})
    EXPECT_FALSE(is_hidden(42, std::string(n, 'y'), 7, &junk)) << n;
  EXPECT_TRUE(is_hidden(42, std::string(600, 'y'), 7, &junk));
}

TEST(HiddenDirs, EntryLongerThanAnyCwd) {
  std::string longentry = "/site/" + std::string(280, 'x');
  std::string cwd = "/site/" + std::string(250, 'x');  // 256 bytes, the field's width
  EXPECT_FALSE(hides(longentry + "\n", cwd));
  EXPECT_TRUE(hides(cwd + "\n", cwd));
}

/// A stream that gives its text and then fails to read with EIO.
FILE* failingstream(std::string* text) {
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t n) -> ssize_t {
    std::string* t = static_cast<std::string*>(c);
    if (t->empty()) {
      errno = EIO;
      return -1;
    }
    size_t k = t->copy(buf, n);
    t->erase(0, k);
    return static_cast<ssize_t>(k);
  };
  return fopencookie(text, "r", io);
}

TEST(HiddenDirs, AReadThatFailsGivesNoList) {
  for (std::string text : {"", "/a\n/b\n", "/a\n/partial"}) {
    FILE* f = failingstream(&text);
    int err = 0;
    EXPECT_EQ(readhidden(f, err), nullptr);
    EXPECT_EQ(err, EIO);
    fclose(f);
  }
}

}  // namespace
