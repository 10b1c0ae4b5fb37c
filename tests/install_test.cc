// End-to-end: installing, the manual pages, the package and a server root.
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
        "/opt/w/share/man/man1/onlinesim.1", "/opt/w/share/whoson/deploy-root"})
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

TEST(Install, DebianPackage) {
  std::string d = tempdir();
  runresult r = run("cd " + q(d) + " && cpack -G DEB -B " + q(d) + " --config " +
                    q(build + "/CPackConfig.cmake") + " >/dev/null && ls *.deb");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string deb = d + "/" + r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            std::string("whoson_") + WHOSON_VERSION + "_" +
                run("dpkg --print-architecture").out.substr(0, 5) + ".deb");
  runresult files = run("dpkg-deb -c " + q(deb));
  for (const char* f : {"./usr/bin/whoson", "./usr/bin/onlinesim", "./usr/share/man/man1/whoson.1",
                        "./usr/share/man/man1/onlinesim.1"})
    EXPECT_NE(files.out.find(std::string(f) + "\n"), std::string::npos) << f << "\n" << files.out;
  runresult fields = run("dpkg-deb -f " + q(deb) + " Version Depends");
  EXPECT_EQ(fields.out.substr(0, fields.out.find('\n')), std::string("Version: ") + WHOSON_VERSION);
  size_t deps = fields.out.find("\nDepends: ");
  ASSERT_NE(deps, std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libc6 (>= ", deps), std::string::npos) << fields.out;
  run("rm -rf " + q(d));
}

TEST(Install, DeployedIntoAServerRootRunsThere) {
#ifdef WHOSON_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs /proc, which a server root lacks";
#endif
  std::string root = tempdir();
  runresult r = run(sourcedir + "/scripts/deploy-root " + q(root) + " " + q(whosonbin));
  ASSERT_EQ(r.status, 0) << r.err;
  run("mkdir -p " + q(root) + "/etc && printf 'users:x:100:\\n' >" + q(root) + "/etc/group");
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
  EXPECT_EQ(run(sourcedir + "/scripts/deploy-root /no/such/root " + q(whosonbin)).status, 2);
  run("rm -rf " + q(root));
}

}  // namespace
