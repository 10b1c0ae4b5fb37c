#include "listing/hidden.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listing/hiddenlist.h"

namespace listing {

namespace {

/// Reads a list from text; returns its entries in chain order.
std::vector<std::string> entries(const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  listfault err;
  hidden_dir* list = readhidden(f, err);
  fclose(f);
  EXPECT_EQ(err.err, 0);
  std::vector<std::string> out;
  for (hidden_dir* h = list; h; h = h->next)
    out.push_back(h->dir);
  free_hidden_dirs(list);
  return out;
}

/// Returns whether a list made of text hides a stranger in cwd; the
/// compact list must say the same as the report's chain.
bool hides(const std::string& text, std::string_view cwd) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  listfault err;
  hidden_dir* list = readhidden(f, err);
  fclose(f);
  bool h = is_hidden(42, cwd, 7, list);
  free_hidden_dirs(list);
  f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::string entries;
  EXPECT_TRUE(readentries(f, entries, err));
  fclose(f);
  hiddenlist l;
  makelist(entries, l);
  EXPECT_EQ(hiddendir(cwd, l), h) << text << " vs " << cwd;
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

TEST(HiddenDirs, OnlyAPlainTextList) {
  // A NUL anywhere is no text list, and the fault says where; a UTF-8
  // byte-order mark counts only at the very start.
  const std::string l299(299, 'b'), bom = "\xef\xbb\xbf";
  const struct {
    std::string text;
    int64_t nulat;  // -1: read whole
    v want;
  } cases[] = {
      {std::string("\0/site/private\n", 15), 0, {}},
      {std::string("/a\0b\n/c\n", 8), 2, {}},
      {std::string("\xff\xfe/\0a\0\n\0", 8), 3, {}},  // UTF-16 LE, its BOM
      {std::string("/\0a\0\n\0", 6), 1, {}},          // and without
      {std::string("\xfe\xff\0/\0a\0\n", 8), 2, {}},  // UTF-16 BE, its BOM
      {std::string("\0/\0a\0\n", 6), 0, {}},
      {std::string(70000, 'x') + std::string(1, '\0'), 70000, {}},  // past the first block
      {bom + "/site/private\n", -1, {"/site/private"}},
      {bom + "#c\n/x", -1, {"/x"}},
      {bom + l299 + "\n", -1, {l299}},  // the mark is no part of the piece
      {bom, -1, {}},
      {"\xef\xbb", -1, {"\xef\xbb"}},
      {"/a\n" + bom + "/b\n", -1, {bom + "/b", "/a"}},
      {bom + bom + "/c\n", -1, {bom + "/c"}},
  };
  for (const auto& c : cases) {
    FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
    listfault err;
    hidden_dir* list = readhidden(f, err);
    fclose(f);
    v got;
    for (hidden_dir* h = list; h; h = h->next)
      got.push_back(h->dir);
    free_hidden_dirs(list);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_EQ(err.err, c.nulat < 0 ? 0 : nulbyte) << c.text;
    if (c.nulat >= 0) {
      EXPECT_EQ(listreason(err),
                "not a plain text list: a NUL byte at offset " + std::to_string(c.nulat));
    }
  }
  EXPECT_FALSE(hides(bom + "/site/priv\n", bom + "/site/priv"));
  EXPECT_TRUE(hides(bom + "/site/priv\n", "/site/priv"));
}

TEST(HiddenDirs, OnlyAMissingPathIsNoList) {
  char tmpl[] = "/tmp/hiddentestXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl, file = d + "/list", dir = d + "/dir", link = d + "/link";
  // A directory, a link to it, and a link to one that is gone.
  std::string updir = d + "/mount", upgood = d + "/upgood", uplink = d + "/uplink";
  FILE* f = fopen(file.c_str(), "w");
  fputs("/site/x\n", f);
  fclose(f);
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(symlink((d + "/gone").c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink("gone", uplink.c_str()), 0);
  mkdir(updir.c_str(), 0755);
  ASSERT_EQ(symlink("mount", upgood.c_str()), 0);
  const struct {
    std::string path;
    int err;
    const char* reason;
    bool open;
  } cases[] = {
      {file, 0, "", true},
      {d + "/missing", 0, "", false},
      {file + "/under", 0, "", false},  // ENOTDIR: no such path either
      {dir, EISDIR, "Is a directory", false},
      {link, danglinglink, "a symbolic link whose target is missing", false},
      {uplink + "/list", danglinglink, "a symbolic link whose target is missing", false},
      {upgood + "/list", 0, "", false},  // a link that leads somewhere, to no list
      {d + "/missing/list", 0, "", false},
      {"/dev/null", notregular, "not a regular file", false},
  };
  for (const auto& c : cases) {
    listfault fault;
    struct stat st;
    int fd = openlist(c.path.c_str(), fault, &st);
    EXPECT_EQ(fd != -1, c.open) << c.path;
    EXPECT_EQ(fault.err, c.err) << c.path;
    if (c.err) {
      EXPECT_EQ(listreason(fault), c.reason) << c.path;
    }
    if (fd != -1)
      close(fd);
    hiddenlist l;
    EXPECT_EQ(loadlist(c.path.c_str(), false, l, fault), c.err == 0) << c.path;
    EXPECT_EQ(l.text, c.open ? "/site/x\n" : "") << c.path;
    // Named on the command line, a missing list fails closed too.
    bool missing = c.err == 0 && !c.open;
    EXPECT_EQ(loadlist(c.path.c_str(), true, l, fault), c.err == 0 && !missing) << c.path;
    EXPECT_EQ(fault.err, missing ? namedmissing : c.err) << c.path;
    hidden_dir* chain = load_hidden_dirs(fault, c.path.c_str());
    EXPECT_EQ(chain != nullptr, c.open) << c.path;
    EXPECT_EQ(fault.err, c.err) << c.path;
    free_hidden_dirs(chain);
  }
  for (const std::string& p : {file, dir, link, uplink, upgood, updir})
    remove(p.c_str());
  rmdir(d.c_str());
}

TEST(HiddenDirs, TheCompactListAnswersAsTheChain) {
  // Lists of several entries, against every prefix of every entry and of
  // its neighbours: entries that begin others, duplicates, comments,
  // entries of 299 bytes and entries that sort around each other.
  const std::string l299 = "/s/" + std::string(296, 'q');
  const std::vector<std::string> lists = {
      "/a\n/ab\n/b/c\n/a\n",
      "/site/priv/x\n/site/priv\n/SITE/Priv/\n#/site/other\n",
      "/b\n/a/z\n/a/\n/a/zz\n/c\n/a/y\n",
      l299 + "\n" + l299.substr(0, 298) + "r\n/s/\n",
      "/x\n/x\n/x\n/y/\xff\n/y/\x80\n",
      "/\n/a\n",
  };
  for (const std::string& text : lists) {
    std::vector<std::string> cwds = {"", "/", "/zzz", "\xff"};
    for (size_t at = 0, lf; at < text.size(); at = lf + 1) {
      lf = text.find('\n', at);
      std::string e = text.substr(at, lf - at);
      for (size_t n = 0; n <= e.size(); n++) {
        cwds.push_back(e.substr(0, n));
        cwds.push_back(e.substr(0, n) + "/more");
        cwds.push_back(e.substr(0, n) + "\x01");
      }
    }
    for (const std::string& cwd : cwds)
      hides(text, cwd);  // checks that the two agree
  }
}

TEST(HiddenDirs, TheCompactListIsSortedAndPrefixFree) {
  // Many entries in no order, some beginning others, of lengths around
  // the sort's four-byte key: the list holds each that no other begins,
  // once, in byte order.
  for (const char* alphabet : {"ab/", "\x01\x7f\x80\xff/a"}) {
    std::string text;
    uint32_t seed = 7;
    std::set<std::string> all;
    size_t an = std::strlen(alphabet);
    for (int i = 0; i < 5000; i++) {
      std::string e;
      seed = seed * 1103515245 + 12345;
      for (uint32_t n = 1 + (seed >> 16) % 9, r = seed; n--; r = r * 31 + 7)
        e += alphabet[(r >> 8) % an];
      text += e + "\n";
      all.insert(e);
    }
    std::string want;
    std::string last;
    for (const std::string& e : all)
      if (want.empty() || !e.starts_with(last)) {
        want += e + "\n";
        last = e;
      }
    hiddenlist l;
    makelist(text, l);
    EXPECT_EQ(l.text, want);
  }
}

TEST(HiddenDirs, NewBytesStandAloneOnceTheyHold) {
  // Lists 1, 2, 3 of digests 1, 2, 3; 1 is whole at the start. Each look
  // gives the bytes' digest, its time, and whether a write is under way
  // or came since the last look; then whether a list must be made of
  // those bytes, and the lists in force.
  std::shared_ptr<const hiddenlist> lists[4] = {nullptr, std::make_shared<hiddenlist>(),
                                                std::make_shared<hiddenlist>(),
                                                std::make_shared<hiddenlist>()};
  const struct {
    const char* what;
    int sum;
    double now;
    bool writing, wrote, make;
    int whole, fresh;  // 0 for none
  } looks[] = {
      {"the whole list's bytes", 1, 0, false, false, false, 1, 0},
      {"new bytes: both hide", 2, 1, false, false, true, 1, 2},
      {"held half a second", 2, 1.5, false, false, false, 1, 2},
      {"held a second: alone", 2, 2, false, false, false, 2, 0},
      {"new bytes again", 3, 3, false, false, true, 2, 3},
      {"a writer that pauses", 3, 5, true, true, false, 2, 3},
      {"still paused, two seconds on", 3, 7, true, false, false, 2, 3},
      {"its close: they hold from now", 3, 8, false, true, false, 2, 3},
      {"not yet a second since", 3, 8.9, false, false, false, 2, 3},
      {"a second since the close", 3, 9, false, false, false, 3, 0},
      {"the old list back, briefly", 1, 10, false, true, true, 3, 1},
      {"the whole list's bytes again", 3, 10.5, false, true, false, 3, 0},
  };
  keptlist k;
  k.whole = lists[1];
  k.wholesum = {1, 0};
  for (const auto& l : looks) {
    listsum sum{static_cast<uint64_t>(l.sum), 0};
    bool known = takelook(k, sum, l.now, l.writing, l.wrote);
    EXPECT_EQ(known, !l.make) << l.what;
    if (!known)
      takefresh(k, lists[l.sum], sum, l.now);
    EXPECT_EQ(k.whole, lists[l.whole]) << l.what;
    EXPECT_EQ(k.fresh, lists[l.fresh]) << l.what;
  }
}

TEST(HiddenDirs, AOneShotReadingWaitsForTwoReadsToAgree) {
  // A list written a moment ago is read twice; one that changes at every
  // read is never taken.
  char tmpl[] = "/tmp/hiddentestXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/list";
  FILE* f = fopen(path.c_str(), "w");
  fputs("/site/x\n", f);
  fclose(f);
  std::string bytes;
  listfault fault;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(readsettled(path.c_str(), true, bytes, fault));
  EXPECT_EQ(bytes, "/site/x\n");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; i++) {
      FILE* w = fopen(path.c_str(), "a");
      fputs("/more\n", w);
      fclose(w);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_FALSE(readsettled(path.c_str(), true, bytes, fault));
  EXPECT_EQ(fault.err, unsettled);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(listreason(fault), "still being written: no two of ten reads agreed");
  stop = true;
  writer.join();
  unlink(path.c_str());
  rmdir(tmpl);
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
    listfault err;
    EXPECT_EQ(readhidden(f, err), nullptr);
    EXPECT_EQ(err.err, EIO);
    fclose(f);
  }
}

}  // namespace

}  // namespace listing
