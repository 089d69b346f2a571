#include "platform/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <optional>
#include <vector>

#include "support/http_init.h"
#include "support/raw_listener.h"
#include "support/scoped_env.h"
#include "support/test_server.h"

namespace pelmor {
namespace {

using test::Framing;
using test::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::init_http_once();
    env_.clear_proxies();
  }

  // The GET's response; fails the test when the request failed.
  static HttpResponse get_ok(const std::string& url, const HttpOptions& options = {}) {
    auto got = http_get(url, options);
    if (auto* failed = std::get_if<RequestFailed>(&got)) {
      throw std::runtime_error("request failed: " + failed->detail);
    }
    return std::get<HttpResponse>(std::move(got));
  }

  static bool request_fails(const std::string& url, const HttpOptions& options = {}) {
    return std::holds_alternative<RequestFailed>(http_get(url, options));
  }

  static HttpOptions trusting(const TestServer& server) {
    HttpOptions options;
    options.root_certificates_pem = server.certificate_pem();
    return options;
  }

  // Reads the whole body through a buffer of `buffer_size` bytes, checking
  // that no read gives more than asked. Sets `failed` on a read error.
  static std::string read_all(HttpResponse& response, std::size_t buffer_size, bool& failed) {
    std::vector<std::byte> buffer(buffer_size);
    std::string body;
    failed = false;
    for (;;) {
      auto got = response.read(buffer);
      if (std::holds_alternative<ReadFailed>(got)) {
        failed = true;
        return body;
      }
      const std::size_t n = std::get<std::size_t>(got);
      EXPECT_LE(n, buffer_size);
      if (n == 0) return body;
      body.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
  }

  test::ScopedEnv env_;
};

TEST_F(HttpClientTest, StatusDecidesWhetherTheRequestFails) {
  struct Case {
    int status;
    bool fails;
  } cases[] = {{200, false}, {204, false}, {302, false} /* no Location: not a redirect */,
               {399, false}, {400, true},  {404, true},
               {503, true},  {599, true},  {600, false}};
  TestServer server;
  for (const auto& c : cases) {
    const std::string path = "/status" + std::to_string(c.status);
    server.route(path, test::serve_status(c.status, "body"));
  }
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto got = http_get(server.url("/status" + std::to_string(c.status)));
    ASSERT_EQ(std::holds_alternative<RequestFailed>(got), c.fails);
    if (!c.fails) {
      EXPECT_EQ(std::get<HttpResponse>(got).status(), c.status);
    }
  }
}

TEST_F(HttpClientTest, ContentTypeAsSentOrEmpty) {
  TestServer server;
  server.route("/typed", test::serve_body("{}", "application/json; charset=utf-8"));
  server.route("/untyped", test::serve_body("{}", ""));
  server.start();
  EXPECT_EQ(get_ok(server.url("/typed")).content_type(), "application/json; charset=utf-8");
  EXPECT_EQ(get_ok(server.url("/untyped")).content_type(), "");
}

// Large bodies come through small and odd-sized buffers byte for byte, in
// both framings and gzip-encoded, and no read gives more than asked.
TEST_F(HttpClientTest, ChunkedReadsDeliverTheBodyExactly) {
  constexpr std::size_t size = 5 * 1024 * 1024 + 123;
  const std::string generated = test::pattern_text(size);
  // Compresses about a thousand to one, so one piece off the network
  // decodes into far more than any buffer.
  const std::string repetitive(8 * 1024 * 1024, 'x');
  TestServer server;
  server.route("/length", test::serve_generated(size, Framing::ContentLength));
  server.route("/chunked", test::serve_generated(size, Framing::Chunked));
  server.route("/gzip", test::serve_gzip(generated, "application/octet-stream"));
  server.route("/gzip-repetitive", test::serve_gzip(repetitive, "application/octet-stream"));
  server.start();

  struct Case {
    const char* path;
    std::size_t buffer;
    const std::string& expected;
  } cases[] = {
      {"/length", 1000, generated},           {"/length", 262'144, generated},
      {"/chunked", 4093, generated},          {"/gzip", 777, generated},
      {"/gzip-repetitive", 1, repetitive},     {"/gzip-repetitive", 262'144, repetitive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " through " + std::to_string(c.buffer));
    // One byte at a time would take long; a prefix of the body shows the same.
    HttpResponse response = get_ok(server.url(c.path));
    bool failed = false;
    std::string body;
    if (c.buffer == 1) {
      std::byte one[1];
      for (int i = 0; i < 100'000; ++i) {
        auto got = response.read(one);
        ASSERT_EQ(std::get<std::size_t>(got), 1u);
        body.push_back(static_cast<char>(one[0]));
      }
      EXPECT_EQ(body, c.expected.substr(0, body.size()));
      continue;
    }
    body = read_all(response, c.buffer, failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(body.size(), c.expected.size());
    EXPECT_TRUE(body == c.expected) << "the body differs";
    // The end stays the end.
    std::byte more[16];
    EXPECT_EQ(std::get<std::size_t>(response.read(more)), 0u);
  }
}

TEST_F(HttpClientTest, BodyCutShortIsAReadFailure) {
  TestServer server;
  server.route("/cut", test::serve_cut_short(1'000'000, 300'000));
  server.start();
  HttpResponse response = get_ok(server.url("/cut"));
  bool failed = false;
  const std::string body = read_all(response, 65'536, failed);
  EXPECT_TRUE(failed);
  EXPECT_LE(body.size(), 300'000u);
  EXPECT_EQ(body, test::pattern_text(body.size()));
  EXPECT_TRUE(std::holds_alternative<ReadFailed>(response.read_text(10'000'000)));
}

TEST_F(HttpClientTest, ReleasingAResponseMidwayEndsTheTransfer) {
  TestServer server;
  server.route("/big", test::serve_generated(512ull * 1024 * 1024));
  server.start();
  HttpResponse response = get_ok(server.url("/big"));
  std::vector<std::byte> buffer(262'144);
  ASSERT_GT(std::get<std::size_t>(response.read(buffer)), 0u);
  // Going out of scope must neither hang nor take the rest of the body.
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTen) {
  TestServer server;
  for (int i = 0; i < 11; ++i) {
    server.route("/hop" + std::to_string(i), test::serve_redirect("/hop" + std::to_string(i + 1), i % 2 ? 301 : 302));
  }
  server.route("/hop11", test::serve_body("arrived", "text/plain"));
  server.start();

  HttpResponse ten = get_ok(server.url("/hop1"));  // 1 -> 11: ten redirects
  EXPECT_EQ(std::get<std::string>(ten.read_text(100)), "arrived");
  EXPECT_TRUE(request_fails(server.url("/hop0")));  // eleven
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetched) {
  TestServer server;
  server.route("/to-file", test::serve_redirect("file:///etc/hostname"));
  server.route("/to-ftp", test::serve_redirect("ftp://127.0.0.1/x"));
  server.start();
  EXPECT_TRUE(request_fails(server.url("/to-file")));
  EXPECT_TRUE(request_fails(server.url("/to-ftp")));
  EXPECT_TRUE(request_fails("file:///etc/hostname"));
}

TEST_F(HttpClientTest, InvalidAddressesFail) {
  TestServer server;
  server.route("/feed", test::serve_body("{}"));
  server.start();
  const std::string without_scheme = "127.0.0.1:" + std::to_string(server.port()) + "/feed";
  for (const std::string& url : {std::string(), std::string("not a url"), std::string("http://"),
                                 std::string("http:///feed"), without_scheme, " " + server.url("/feed")}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(request_fails(url));
  }
  EXPECT_EQ(server.hits("/feed"), 0u);  // nothing guessed its way to the server
}

TEST_F(HttpClientTest, RefusedConnectionFails) {
  test::RefusingPort port;
  EXPECT_TRUE(request_fails("http://127.0.0.1:" + std::to_string(port.port()) + "/feed"));
}

TEST_F(HttpClientTest, SelfSignedCertificateIsRefused) {
  TestServer server(TestServer::Scheme::HttpsSelfSigned);
  server.route("/feed", test::serve_body("{}"));
  server.start();
  EXPECT_TRUE(request_fails(server.url("/feed")));
  EXPECT_EQ(server.hits("/feed"), 0u);
}

TEST_F(HttpClientTest, TrustedCertificateIsAcceptedAndOnlyThatOne) {
  TestServer server(TestServer::Scheme::HttpsSelfSigned);
  TestServer stranger(TestServer::Scheme::HttpsSelfSigned);
  server.route("/feed", test::serve_body("{}"));
  stranger.route("/feed", test::serve_body("{}"));
  server.start();
  stranger.start();
  HttpResponse response = get_ok(server.url("/feed"), trusting(server));
  EXPECT_EQ(std::get<std::string>(response.read_text(100)), "{}");
  // Trusting one certificate is no licence for another.
  EXPECT_TRUE(request_fails(stranger.url("/feed"), trusting(server)));
  EXPECT_EQ(stranger.hits("/feed"), 0u);
}

// A request that began over TLS is never carried on in the clear; one that
// began in the clear may move to TLS.
TEST_F(HttpClientTest, RedirectFromHttpsNeverGoesToHttp) {
  TestServer secure(TestServer::Scheme::HttpsSelfSigned);
  TestServer plain;
  secure.route("/feed", test::serve_body("secure"));
  plain.route("/feed", test::serve_body("plain"));
  secure.start();
  plain.start();
  secure.route("/to-plain", test::serve_redirect(plain.url("/feed")));
  secure.route("/to-secure", test::serve_redirect(secure.url("/feed"), 301));
  plain.route("/to-secure", test::serve_redirect(secure.url("/feed"), 307));
  plain.route("/to-plain", test::serve_redirect("/feed"));

  struct Case {
    std::string url;
    std::optional<std::string> body;  // none: the request fails
  } cases[] = {
      {secure.url("/to-plain"), std::nullopt},
      {secure.url("/to-secure"), "secure"},
      {plain.url("/to-secure"), "secure"},
      {plain.url("/to-plain"), "plain"},
  };
  const HttpOptions options = trusting(secure);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = http_get(c.url, options);
    ASSERT_EQ(std::holds_alternative<HttpResponse>(got), c.body.has_value());
    if (c.body) {
      EXPECT_EQ(std::get<std::string>(std::get<HttpResponse>(got).read_text(100)), *c.body);
    }
  }
  EXPECT_EQ(plain.hits("/feed"), 1u);  // only from the plain redirect
}

// ---- servers that go quiet ------------------------------------------------

class QuietServerTest : public HttpClientTest {
 protected:
  using Clock = std::chrono::steady_clock;
  // Time-outs lowered so that the tests end soon; what is tested is that
  // they end at all.
  static HttpOptions impatient() {
    HttpOptions options;
    options.connect_timeout = std::chrono::seconds(1);
    options.stall_timeout = std::chrono::seconds(1);
    return options;
  }
  static constexpr auto BOUND = std::chrono::seconds(20);
};

TEST_F(QuietServerTest, ServerThatNeverAnswersFailsTheRequest) {
  test::SilentPort port;
  const std::string address = "127.0.0.1:" + std::to_string(port.port()) + "/feed";
  // Plain http waits for the response; https does not get past its handshake.
  for (const std::string& url : {"http://" + address, "https://" + address}) {
    SCOPED_TRACE(url);
    const auto start = Clock::now();
    EXPECT_TRUE(request_fails(url, impatient()));
    EXPECT_LT(Clock::now() - start, BOUND);
  }
}

TEST_F(QuietServerTest, BodyThatStallsFailsTheRead) {
  TestServer server;
  test::Silence silence;
  server.route("/stalls", silence.after(1'000'000, 1000));
  server.start();
  const auto start = Clock::now();
  HttpResponse response = get_ok(server.url("/stalls"), impatient());
  bool failed = false;
  const std::string body = read_all(response, 262'144, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(body, test::pattern_text(1000));
  EXPECT_LT(Clock::now() - start, BOUND);
}

// A server that sends a byte every 2 s is never silent for a stall time of
// 3 s; still, neither the connection's TLS handshake nor the response's head
// is waited for at that pace (either would take half a minute or more).
TEST_F(QuietServerTest, AHandshakeOrAResponseHeadThatCrawlsFailsTheRequest) {
  using namespace std::chrono_literals;
  test::CrawlingPort head(test::crawling_response_head(), 2s);
  test::CrawlingPort handshake(test::crawling_handshake(), 2s);
  HttpOptions options = impatient();
  options.stall_timeout = 3s;
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(head.port()) + "/feed",
                                 "https://127.0.0.1:" + std::to_string(handshake.port()) + "/feed"}) {
    SCOPED_TRACE(url);
    const auto start = Clock::now();
    EXPECT_TRUE(request_fails(url, options));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    RecordProperty(url.substr(0, url.find(':')) + "_ms", static_cast<int>(took.count()));
    EXPECT_LT(took, BOUND);
  }
}

// A link that moves less than a byte a second over the stall time has
// stalled, though it is never silent for that long; one a little faster has
// not, nor one that falls from fast to thousands of bytes a second (a read
// sized for the fast link may be under way as it falls), and neither has a
// fast one whose reader takes longer than the stall time between reads.
TEST_F(QuietServerTest, LessThanAByteASecondOverTheStallTimeFailsTheRead) {
  using namespace std::chrono_literals;
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  TestServer server;
  // A byte every 2 s (the whole body only after 38 s), and one every half
  // second; 2 MiB at once and then 8,000 bytes a second for 5 s.
  server.route("/crawls", test::serve_trickled(20, 1, 2s, sent));
  server.route("/slow", test::serve_trickled(12, 1, 500ms, sent));
  server.route("/falls", test::serve_slowing_down(2 * 1024 * 1024, 2 * 1024 * 1024 + 40'000, 800, 100ms));
  server.route("/fast", test::serve_generated(300'000));
  server.start();
  struct Case {
    const char* path;
    std::size_t size;
    std::chrono::milliseconds between_reads;
    bool fails;
  } cases[] = {
      {"/crawls", 20, 0ms, true},
      {"/slow", 12, 0ms, false},
      {"/falls", 2 * 1024 * 1024 + 40'000, 0ms, false},
      {"/fast", 300'000, 4s, false},
  };
  HttpOptions options = impatient();
  options.stall_timeout = 3s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = Clock::now();
    HttpResponse response = get_ok(server.url(c.path), options);
    std::vector<std::byte> buffer(262'144);
    std::string body;
    bool failed = false;
    for (;;) {
      auto got = response.read(buffer);
      if (std::holds_alternative<ReadFailed>(got)) {
        failed = true;
        break;
      }
      const std::size_t n = std::get<std::size_t>(got);
      if (n == 0) break;
      body.append(reinterpret_cast<const char*>(buffer.data()), n);
      if (body.size() < c.size) std::this_thread::sleep_for(c.between_reads);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    RecordProperty(std::string(c.path + 1) + "_ms", static_cast<int>(took.count()));
    EXPECT_EQ(failed, c.fails) << "after " << took.count() << " ms and " << body.size() << " bytes";
    EXPECT_TRUE(body == test::pattern_text(c.fails ? body.size() : c.size)) << "the body differs";
    if (c.fails) {
      EXPECT_LT(body.size(), c.size);
      EXPECT_LT(took, BOUND);
    }
  }
}

// ---- how much a read gives -------------------------------------------------

TEST_F(HttpClientTest, FastBodyComesInFullBuffers) {
  TestServer server;
  server.route("/body", test::serve_generated(600'000));
  server.start();
  HttpResponse response = get_ok(server.url("/body"));
  std::vector<std::byte> buffer(262'144);
  std::vector<std::size_t> reads;
  for (;;) {
    const std::size_t n = std::get<std::size_t>(response.read(buffer));
    if (n == 0) break;
    reads.push_back(n);
  }
  EXPECT_EQ(reads, (std::vector<std::size_t>{262'144, 262'144, 75'712}));
}

// A slow link: the first read hands over what has come long before a whole
// buffer's worth has been sent, and the body still arrives whole.
TEST_F(HttpClientTest, TrickledBodyComesInPiecesAsItArrives) {
  constexpr std::size_t size = 300'000;
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  TestServer server;
  server.route("/trickle", test::serve_trickled(size, 4'000, std::chrono::milliseconds(20), sent));
  server.start();
  HttpResponse response = get_ok(server.url("/trickle"));
  std::vector<std::byte> buffer(262'144);
  const std::size_t first = std::get<std::size_t>(response.read(buffer));
  const std::uint64_t sent_by_then = sent->load();
  EXPECT_GT(first, 0u);
  EXPECT_LT(sent_by_then, buffer.size());
  std::string body(reinterpret_cast<const char*>(buffer.data()), first);
  bool failed = false;
  body += read_all(response, buffer.size(), failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(body == test::pattern_text(size)) << "the body differs";
}

// A program started during a transfer must not inherit its connection.
TEST_F(HttpClientTest, ConnectionIsCloseOnExec) {
  TestServer server;
  test::Silence silence;
  server.route("/held", silence.after(1'000'000, 1000));
  server.start();
  HttpResponse response = get_ok(server.url("/held"));
  std::size_t connections = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != server.port()) {
      continue;  // not the client's end of the connection
    }
    ++connections;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  EXPECT_EQ(connections, 1u);
}

TEST_F(HttpClientTest, ReadTextRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    std::size_t limit;
    bool fails;
    std::string text;
  } cases[] = {
      {"valid", "{\"a\":\"\xC3\xA9\"}", "application/json", 100, false, "{\"a\":\"\xC3\xA9\"}"},
      {"text replaces bad bytes", "1.0\xFF and \xE2\x82", "text/plain", 100, false, "1.0? and ??"},
      {"text with parameters", "\x80", "text/html; charset=utf-8", 100, false, "?"},
      {"json refuses bad bytes", "1.0\xFF", "application/json", 100, true, ""},
      {"no type refuses bad bytes", "1.0\xFF", "", 100, true, ""},
      {"exactly the limit", "12345", "text/plain", 5, false, "12345"},
      {"one beyond the limit", "123456", "text/plain", 5, true, ""},
      {"empty", "", "application/json", 0, false, ""},
  };
  TestServer server;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server.route("/case" + std::to_string(i), test::serve_body(cases[i].body, cases[i].content_type));
  }
  server.start();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    HttpResponse response = get_ok(server.url("/case" + std::to_string(i)));
    auto text = response.read_text(c.limit);
    ASSERT_EQ(std::holds_alternative<ReadFailed>(text), c.fails);
    if (!c.fails) {
      EXPECT_EQ(std::get<std::string>(text), c.text);
    }
  }
}

TEST_F(HttpClientTest, GzipBodyIsDecoded) {
  const std::string feed = R"({"apps":{"pdf":{"version":"2.0.0"}}})";
  TestServer server;
  server.route("/feed", test::serve_gzip(feed));
  server.start();
  HttpResponse response = get_ok(server.url("/feed"));
  EXPECT_EQ(std::get<std::string>(response.read_text(1000)), feed);
}

}  // namespace
}  // namespace pelmor
