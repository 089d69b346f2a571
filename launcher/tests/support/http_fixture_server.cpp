// The HTTP(S) servers that the Windows build's HTTP tests talk to, run on the
// Linux side (the test servers' HTTPS has no Windows build), as a CTest
// fixture:
//
//   http_fixture_server start <folder> [<file>...]
//                                        serves in the background; returns
//                                        once <folder>/servers.txt is written
//   http_fixture_server stop <folder>    ends it and waits until it has gone
//
// servers.txt holds one "<name> <value>" line per server: `http` (a port on
// 127.0.0.1), `https` (a port, for https://localhost with a certificate made
// here that the tests add to their trusted roots: `certificate` is its PEM
// file), `stranger` (https://localhost with another such certificate, never
// trusted), `silent` (a port that takes connections and never answers), and
// `crawling-head` and `crawling-handshake` (ports that answer with a response
// head or the opening of a TLS handshake a byte every 2 s).
// The plain server also publishes the downloads of the tests of two
// launchers at once (support/two_launchers_downloads.h).
// Each <file> given to start is served by `http` at /files/<its name>, as it
// was when the servers started (a Windows program to download and run, say).
// Everything listens on 127.0.0.1 only. A server nobody stops ends itself
// after a quarter of an hour.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/raw_listener.h"
#include "support/test_server.h"
#include "support/two_launchers_downloads.h"

namespace fs = std::filesystem;
using namespace pelmor;
using namespace pelmor::test;

namespace {

constexpr auto LIFETIME = std::chrono::minutes(15);

const char* const FEED = R"({"apps":{"pdf":{"version":"2.1.0"}}})";

// A certificate for the name localhost and its key, made with openssl.
void make_certificate(const fs::path& folder, const std::string& name) {
  const fs::path certificate = folder / (name + ".pem");
  const fs::path key = folder / (name + "-key.pem");
  const auto code = run_and_wait({"openssl",
                                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                   "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                                   "-keyout", key.string(), "-out", certificate.string()}});
  if (code != 0) throw std::runtime_error("openssl could not make the certificate " + name);
}

// Announces `announced` bytes, sends the first `sent`, then says nothing for
// `quiet` and closes: long past any client's lowered stall time-out, and
// short enough that no server thread is held for good.
Handler go_quiet(std::uint64_t announced, std::uint64_t sent, std::chrono::seconds quiet) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(announced, "application/octet-stream",
                             [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= sent) {
                                 std::this_thread::sleep_for(quiet);
                                 return false;
                               }
                               const std::string piece = pattern_text(sent).substr(offset);
                               return sink.write(piece.data(), piece.size());
                             });
  };
}

void add_routes(TestServer& plain, TestServer& secure, const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plain.route("/files/" + file.filename().string(), serve_body(std::move(content), "application/octet-stream"));
  }
  // Nobody reads how much of a trickled body has gone out.
  const auto uncounted = [] { return std::make_shared<std::atomic<std::uint64_t>>(0); };
  plain.route("/feed", serve_body(FEED));
  secure.route("/feed", serve_body(FEED));
  plain.route("/status404", serve_status(404, "missing"));
  plain.route("/status503", serve_status(503, "busy"));
  plain.route("/found-without-location", serve_status(302, "here", "text/plain"));

  // Eleven hops from /hop0, ten from /hop1, written in the forms a Location
  // takes: absolute, absolute path, relative path.
  for (int i = 0; i < 11; ++i) {
    const std::string next = "hop" + std::to_string(i + 1);
    std::string location = i % 3 == 0 ? plain.url("/" + next) : i % 3 == 1 ? "/" + next : "./" + next;
    plain.route("/hop" + std::to_string(i), serve_redirect(location, i % 2 ? 301 : 302));
  }
  plain.route("/hop11", serve_body("arrived", "text/plain"));

  plain.route("/to-file", serve_redirect("file:///etc/hostname"));
  plain.route("/to-ftp", serve_redirect("ftp://127.0.0.1/x"));
  plain.route("/to-secure", serve_redirect(secure.url("/feed"), 307));
  secure.route("/to-plain", serve_redirect(plain.url("/feed")));
  secure.route("/to-secure", serve_redirect("/feed", 301));

  plain.route("/gzip", serve_gzip(FEED));
  plain.route("/gzip-large", serve_gzip(pattern_text(3 * 1024 * 1024 + 17), "application/octet-stream"));
  plain.route("/gzip-repetitive", serve_gzip(std::string(8 * 1024 * 1024, 'x'), "application/octet-stream"));
  plain.route("/length", serve_generated(5 * 1024 * 1024 + 123, Framing::ContentLength));
  plain.route("/chunked", serve_generated(5 * 1024 * 1024 + 123, Framing::Chunked));
  plain.route("/600000", serve_generated(600'000));
  plain.route("/300000", serve_generated(300'000));
  plain.route("/big", serve_generated(512ull * 1024 * 1024));
  plain.route("/cut", serve_cut_short(1'000'000, 300'000));
  plain.route("/trickle", serve_trickled(300'000, 4'000, std::chrono::milliseconds(20), uncounted()));
  plain.route("/slows-down",
              serve_slowing_down(2 * 1024 * 1024, 2 * 1024 * 1024 + 300'000, 4'000, std::chrono::milliseconds(20)));
  plain.route("/stalls", go_quiet(1'000'000, 1000, std::chrono::seconds(20)));
  // A byte every 2 s: never silent for a stall time of 3 s, yet below a byte
  // a second over it (the whole body only after 38 s); and a byte every half
  // second, above that.
  plain.route("/crawls", serve_trickled(20, 1, std::chrono::seconds(2), uncounted()));
  plain.route("/slow", serve_trickled(12, 1, std::chrono::milliseconds(500), uncounted()));
  // Fast for 2 MiB, then 800 bytes every 100 ms: 8,000 bytes a second for
  // 5 s.
  plain.route("/falls", serve_slowing_down(2 * 1024 * 1024, 2 * 1024 * 1024 + 40'000, 800,
                                           std::chrono::milliseconds(100)));

  plain.route(SLOW_DOWNLOAD, serve_in_pieces(slow_download_body(), SLOW_PIECE, SLOW_PAUSE));
  plain.route(QUICK_DOWNLOAD, serve_body(quick_download_body(), "application/octet-stream"));

  plain.route("/text/json-utf8", serve_body("{\"a\":\"\xC3\xA9\"}", "application/json"));
  plain.route("/text/plain-bad-bytes", serve_body("1.0\xFF and \xE2\x82", "text/plain"));
  plain.route("/text/json-bad-bytes", serve_body("1.0\xFF", "application/json"));
  plain.route("/text/untyped-bad-bytes", serve_body("1.0\xFF", ""));
  plain.route("/text/five", serve_body("12345", "text/plain"));
  plain.route("/text/six", serve_body("123456", "text/plain"));
}

int serve(const fs::path& folder, const std::vector<fs::path>& files) {
  // The signals that stop it are taken from a wait, never by a handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  make_certificate(folder, "certificate");
  make_certificate(folder, "stranger");
  TestServer plain;
  TestServer secure((folder / "certificate.pem").string(), (folder / "certificate-key.pem").string(), "localhost");
  TestServer stranger((folder / "stranger.pem").string(), (folder / "stranger-key.pem").string(), "localhost");
  SilentPort silent;
  CrawlingPort head_crawler(crawling_response_head(), std::chrono::seconds(2));
  CrawlingPort handshake_crawler(crawling_handshake(), std::chrono::seconds(2));
  // The redirects between the two need both ports, so the servers start
  // first and their routes are added before the first request comes.
  plain.start();
  secure.start();
  add_routes(plain, secure, files);
  stranger.route("/feed", serve_body(FEED));
  stranger.start();

  const fs::path list = folder / "servers.txt";
  {
    std::ofstream out(folder / "servers.txt.new");
    out << "http " << plain.port() << "\nhttps " << secure.port() << "\nstranger " << stranger.port()
        << "\nsilent " << silent.port() << "\ncrawling-head " << head_crawler.port() << "\ncrawling-handshake "
        << handshake_crawler.port() << "\ncertificate " << (folder / "certificate.pem").string() << "\n";
  }
  fs::rename(folder / "servers.txt.new", list);

  timespec limit{std::chrono::duration_cast<std::chrono::seconds>(LIFETIME).count(), 0};
  sigtimedwait(&stop, nullptr, &limit);
  std::error_code ec;
  fs::remove(list, ec);
  // The pid file goes last: stop waits for it. Server threads may still be
  // held by a quiet response; the process ends without waiting for them.
  fs::remove(folder / "pid", ec);
  std::_Exit(0);
}

int start(const fs::path& folder, const std::vector<fs::path>& files) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    setsid();
    // Nothing of CTest's: it waits for the streams of what a test started.
    std::freopen("/dev/null", "r", stdin);
    std::freopen((folder / "log.txt").c_str(), "w", stdout);
    std::freopen((folder / "log.txt").c_str(), "a", stderr);
    try {
      { std::ofstream(folder / "pid") << getpid() << "\n"; }
      return serve(folder, files);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "http_fixture_server: %s\n", e.what());
      fs::remove(folder / "pid", ec);
      std::_Exit(1);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(folder / "servers.txt")) {
    if (std::chrono::steady_clock::now() > deadline || kill(child, 0) != 0) {
      std::fprintf(stderr, "http_fixture_server: the servers did not start; see %s\n",
                   (folder / "log.txt").c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("serving: %s\n", (folder / "servers.txt").c_str());
  return 0;
}

int stop(const fs::path& folder) {
  std::ifstream in(folder / "pid");
  pid_t pid = 0;
  if (!(in >> pid) || pid <= 0) return 0;  // not running
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(folder / "pid")) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "http_fixture_server: process %d did not end\n", static_cast<int>(pid));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 3 ? argv[1] : "";
  if (command == "start") {
    std::vector<fs::path> files;
    for (int i = 3; i < argc; ++i) files.push_back(fs::absolute(argv[i]));
    return start(fs::absolute(argv[2]), files);
  }
  if (command == "stop" && argc == 3) return stop(fs::absolute(argv[2]));
  std::fprintf(stderr, "usage: %s start <folder> [<file>...] | stop <folder>\n", argv[0]);
  return 2;
}
