// The web configuration's fixtures, for the door's tests: good and bad
// files and test certificates, in testdata/ beside them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace web {

/// The fixtures' folder.
inline const std::string testdata = TESTDATA;

/// Returns the text of the fixture name.
inline std::string fixture(const std::string& name) {
  std::ostringstream out;
  out << std::ifstream(testdata + "/" + name).rdbuf();
  return out.str();
}

}  // namespace web
