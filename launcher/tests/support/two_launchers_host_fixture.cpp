// The two launchers' downloads from the plain HTTP server of the Linux side's
// http_fixture_server (its list of servers is at PELMOR_HTTP_FIXTURE_LIST).
#include <fstream>
#include <stdexcept>

#include "support/two_launchers_downloads.h"

namespace pelmor::test {

std::string two_launchers_url(const std::string& path) {
  static const std::string port = [] {
    std::ifstream in(PELMOR_HTTP_FIXTURE_LIST);
    std::string name, value;
    while (in >> name >> value) {
      if (name == "http") return value;
    }
    throw std::runtime_error("no http server in " PELMOR_HTTP_FIXTURE_LIST);
  }();
  return "http://127.0.0.1:" + port + path;
}

}  // namespace pelmor::test
