// End-to-end: what whoson-export -o does to what is at the path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"

namespace {

const std::string site = sourcedir + "/examples/site.table";

/// Runs script as root in a private mount and IPC namespace, in a fresh
/// tmpfs folder of its own, with umask 022.
runresult inscratch(const std::string& script) {
  std::string d = tempdir();
  runresult r =
      run("unshare -m -i --propagation private sh -c " +
          q("mount -t tmpfs scratch " + q(d) + " && cd " + q(d) + " && umask 022 && " + script));
  rmdir(d.c_str());
  return r;
}

TEST(OutputFile, WhatIsAtThePath) {
  if (std::string why = notrealroot(); !why.empty())
    GTEST_SKIP() << why << ": for devices, owners and mounts";
  // After each run: its status, then every entry of the folder with its
  // type, mode and owner, then the first byte of t.
  const std::string look =
      "; echo rc=$?; for f in $(ls -A); do stat -c '%n %F %a %U:%G' \"$f\"; done; "
      "[ -f t ] && head -c 1 t; echo";
  const std::string mksock =
      "/usr/bin/python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('t')\"";
  // The scratch folder is a tmpfs root, 1777 as /tmp is: links another
  // user planted there are refused, as the kernel's protected_symlinks
  // refuses them, and so is a link that names nothing.
  const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  const struct {
    std::string what, setup, args, out, err, as = "";
  } cases[] = {
      {"device", "mknod t c 1 3", "-o t", "rc=1\nt character special file 644 root:root\n\n",
       "whoson-export: t: not a regular file\n"},
      {"FIFO", "mkfifo t", "-o t", "rc=1\nt fifo 644 root:root\n\n",
       "whoson-export: t: not a regular file\n"},
      {"socket", mksock, "-o t", "rc=1\nt socket 755 root:root\n\n",
       "whoson-export: t: not a regular file\n"},
      {"directory", "mkdir t", "-o t", "rc=1\nt directory 755 root:root\n\n",
       "whoson-export: t: not a regular file\n"},
      {"symlink", "echo old >f && chmod 640 f && ln -s f t", "-o t",
       "rc=0\nf regular file 640 root:root\nt symbolic link 777 root:root\n{\n", ""},
      {"link to a link in another folder", "mkdir d && echo old >d/f && ln -s f d/l && ln -s d/l t",
       "--format prometheus -o t",
       "rc=0\nd directory 755 root:root\nt symbolic link 777 root:root\n#\n", ""},
      {"another user's link to root's 0600 file",
       "echo s >f && chmod 600 f && ln -s f t && chown -h nobody:nogroup t", "-o t",
       "rc=1\nf regular file 600 root:root\nt symbolic link 777 nobody:nogroup\ns\n",
       "whoson-export: t: will not follow t, a symbolic link of another user\n"},
      {"another user's link in their own folder",
       "echo s >f && chmod 600 f && mkdir d && chown nobody:nogroup d && ln -s ../f d/t && "
       "chown -h nobody:nogroup d/t",
       "-o d/t", "rc=1\nd directory 755 nobody:nogroup\nf regular file 600 root:root\n\n",
       "whoson-export: d/t: will not follow d/t, a symbolic link of another user\n"},
      {"another user's link to a folder on the way",
       "mkdir d && echo s >d/t && ln -s d e && chown -h nobody:nogroup e", "-o e/t",
       "rc=1\nd directory 755 root:root\ne symbolic link 777 nobody:nogroup\n\n",
       "whoson-export: e/t: will not follow e, a symbolic link of another user\n"},
      {"another user's link to nothing", "ln -s new t && chown -h nobody:nogroup t", "-o t",
       "rc=1\nt symbolic link 777 nobody:nogroup\n\n",
       "whoson-export: t: will not follow t, a symbolic link of another user\n"},
      {"root's link to nothing", "mkdir d && ln -s ../d/new d/t", "-o d/t",
       "rc=1\nd directory 755 root:root\n\n",
       "whoson-export: d/t: will not follow a symbolic link to nothing\n"},
      {"a user's own link, as that user",
       "echo s >f && chown nobody:nogroup f && ln -s f t && chown -h nobody:nogroup t", "-o t",
       "rc=0\nf regular file 644 nobody:nogroup\nt symbolic link 777 nobody:nogroup\n{\n", "",
       nobody},
      {"root's link, as another user", "echo s >f && chown nobody:nogroup f && ln -s f t", "-o t",
       "rc=0\nf regular file 644 nobody:nogroup\nt symbolic link 777 root:root\n{\n", "", nobody},
      {"-", "", "-o -", "rc=0\n\n", ""},
      {"another owner's 0640 file", "echo old >t && chown nobody:nogroup t && chmod 640 t",
       "--format prometheus -o t", "rc=0\nt regular file 640 nobody:nogroup\n#\n", ""},
      {"new JSON", "", "-o t", "rc=0\nt regular file 600 root:root\n{\n", ""},
      {"new CSV", "", "--format csv -o t", "rc=0\nt regular file 600 root:root\ns\n", ""},
      {"new metrics", "", "--format prometheus -o t", "rc=0\nt regular file 644 root:root\n#\n",
       ""},
      {"new page", "", "--format html -o t", "rc=0\nt regular file 644 root:root\n<\n", ""},
  };
  for (const auto& c : cases) {
    std::string cmd = (c.setup.empty() ? "" : c.setup + " && ") + onlinesim + " " + q(site) +
                      " -- timeout 10 " + c.as + exporter + " " + c.args + " >/dev/null" + look;
    runresult r = inscratch(cmd);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // Standard output for "-": the reading itself, and no file named "-".
  runresult r = inscratch(onlinesim + " " + q(site) + " -- " + exporter + " -o -; ls -A");
  EXPECT_TRUE(r.out.starts_with("{\"time\": ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("]}\n")) << r.out;
}

TEST(OutputFile, ASignalLeavesNoTemporary) {
  if (std::string why = notrealroot(); !why.empty())
    GTEST_SKIP() << why << ": for the mount";
  // A reading of some 7 MB, ended by a signal at several points: the
  // folder then holds the old file or the new one whole, and nothing else.
  std::string t = tempfile(bigtable(20000));
  int killed = 0;
  const struct {
    const char* sig;
    const char* delay;
  } cases[] = {{"TERM", "0"},    {"TERM", "0.002"}, {"TERM", "0.005"}, {"TERM", "0.01"},
               {"TERM", "0.02"}, {"TERM", "0.04"},  {"TERM", "0.08"},  {"INT", "0.02"},
               {"HUP", "0.02"},  {"TERM", "2"}};
  for (const auto& c : cases) {
    std::string script =
        "echo old >out; " + onlinesim + " " + q(t) + " -- sh -c 'env --default-signal " + exporter +
        " -o out & p=$!; sleep " + c.delay + "; kill -" + c.sig +
        " $p 2>/dev/null; wait $p; echo rc=$?'; ls -A; " +
        "[ \"$(cat out)\" = old ] && echo old || "
        "/usr/bin/python3 -c 'import json; json.load(open(\"out\")); print(\"whole\")'";
    runresult r = inscratch(script);
    std::string want = c.sig == std::string("TERM")  ? "143"
                       : c.sig == std::string("INT") ? "130"
                                                     : "129";
    bool died = r.out.starts_with("rc=" + want + "\nout\nold\n");
    killed += died;
    // A signal that comes after the rename ends the program with the new
    // file already whole in place: that is as good as a run to the end.
    bool whole = r.out == "rc=0\nout\nwhole\n" || r.out == "rc=" + want + "\nout\nwhole\n";
    EXPECT_TRUE(died || whole) << c.sig << " " << c.delay << ": " << r.out;
  }
  EXPECT_GT(killed, 0);
  unlink(t.c_str());
}

}  // namespace
