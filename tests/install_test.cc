// End-to-end: installing, the manual pages and a server root; the Debian
// package has its own test, tests/package-test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"

namespace {

const std::string build = BUILD_DIR;

TEST(Install, IntoDestdirAndRun) {
  std::string d = tempdir();
  runresult r = run("DESTDIR=" + q(d) + " cmake --install " + q(build) + " --prefix /opt/w");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f :
       {"/opt/w/bin/whoson", "/opt/w/bin/onlinesim", "/opt/w/share/man/man1/whoson.1",
        "/opt/w/share/man/man1/onlinesim.1", "/opt/w/sbin/whoson-deploy-root",
        "/opt/w/share/man/man8/whoson-deploy-root.8", "/opt/w/bin/prometheus-whoson-exporter",
        "/opt/w/share/man/man1/prometheus-whoson-exporter.1"})
    EXPECT_EQ(access((d + f).c_str(), R_OK), 0) << f;
  r = run(privateipc(d + "/opt/w/bin/onlinesim " + q(sourcedir + "/examples/site.table") + " -- " +
                     d + "/opt/w/bin/whoson"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n [*] carol      hello all          Snooping on other users..\n"),
            std::string::npos)
      << r.out;
  run("rm -rf " + q(d));
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"whoson.1", "whoson-export.1", "onlinesim.1"}) {
    runresult r = run("groff -man -ww -z " + q(sourcedir + "/man/" + page));
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST(Install, DeployedIntoAServerRootRunsThere) {
#ifdef WHOSON_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs /proc, which a server root lacks";
#endif
  std::string root = tempdir();
  runresult r = run(sourcedir + "/scripts/whoson-deploy-root " + q(root) + " " + q(whosonbin));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "whoson-deploy-root: " + root +
                       "/etc/group is missing: every group will show as ???\n");
  run("mkdir -p " + q(root) + "/etc && printf 'users:x:100:\\n' >" + q(root) + "/etc/group");
  EXPECT_EQ(run(sourcedir + "/scripts/whoson-deploy-root " + q(root) + " " + q(whosonbin)).err, "");
  runresult files = run("cd " + q(root) + " && find . -type f | sort");
  EXPECT_NE(files.out.find("./bin/whoson\n"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("/libc.so.6\n"), std::string::npos) << files.out;
  r = run(privateipc(onlinesim + " " + q(sourcedir + "/examples/site.table") + " -- chroot " +
                     q(root) + " /bin/whoson"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n [*] carol      hello all          Snooping on other users..\n"
                       "   ???            online: 1m 1s      /"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n   users          online: 1h 2m"), std::string::npos);
  EXPECT_EQ(run(sourcedir + "/scripts/whoson-deploy-root /no/such/root " + q(whosonbin)).status, 2);
  run("rm -rf " + q(root));
}

}  // namespace
