// The two launchers' downloads from a server inside the test program, started
// on first use and kept until the program ends.
#include "support/test_server.h"
#include "support/two_launchers_downloads.h"

namespace pelmor::test {

std::string two_launchers_url(const std::string& path) {
  static TestServer* const server = [] {
    auto* s = new TestServer;  // never stopped: child processes use it until the end
    s->route(SLOW_DOWNLOAD, serve_in_pieces(slow_download_body(), SLOW_PIECE, SLOW_PAUSE));
    s->route(QUICK_DOWNLOAD, serve_body(quick_download_body(), "application/octet-stream"));
    s->start();
    return s;
  }();
  return server->url(path);
}

}  // namespace pelmor::test
