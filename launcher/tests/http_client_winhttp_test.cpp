// The WinHTTP client under Wine, against the servers that
// support/http_fixture_server.cpp runs on the Linux side (a CTest fixture;
// the servers' list is at PELMOR_HTTP_FIXTURE_LIST).
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "fs_fixtures.h"
#include "platform/env.h"
#include "platform/exe_path.h"
#include "platform/http_client.h"
#include "platform/library_search.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/system_library.h"
#include "support/fixture_servers_win32.h"
#include "support/scoped_env.h"
#include "support/wine_dll_overrides_win32.h"

namespace pelmor {
namespace {

using Clock = std::chrono::steady_clock;

const std::string FEED = R"({"apps":{"pdf":{"version":"2.1.0"}}})";

using test::pattern_text;
using test::read_whole;
using test::Servers;

// The fixture's certificate among the current user's trusted roots: this
// test program's Wine prefix is a throw-away one. Crypt32 is taken at run
// time rather than imported, so that a copy of this program can be started
// beside a planted crypt32.dll (AnHttpsRequestTakesNoLibraryBesideTheProgram).
void trust_fixture_certificate() {
  SystemLibrary crypt32 = load_system_library("crypt32.dll");
  decltype(&::CryptStringToBinaryA) string_to_binary = nullptr;
  decltype(&::CertOpenStore) open_store = nullptr;
  decltype(&::CertAddEncodedCertificateToStore) add_certificate = nullptr;
  decltype(&::CertCloseStore) close_store = nullptr;
  take_function(crypt32, "CryptStringToBinaryA", string_to_binary);
  take_function(crypt32, "CertOpenStore", open_store);
  take_function(crypt32, "CertAddEncodedCertificateToStore", add_certificate);
  take_function(crypt32, "CertCloseStore", close_store);
  if (!crypt32.failure.empty()) throw std::runtime_error(crypt32.failure);

  const std::string pem = read_whole(Servers::get().values.at("certificate"));
  DWORD size = 0;
  if (!string_to_binary(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                        nullptr, nullptr)) {
    throw std::runtime_error("the certificate is not PEM");
  }
  std::vector<BYTE> der(size);
  string_to_binary(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                   nullptr, nullptr);
  HCERTSTORE store = open_store(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) throw std::runtime_error("the user's root store cannot be opened");
  const BOOL added =
      add_certificate(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  close_store(store, 0);
  if (!added) throw std::runtime_error("the certificate could not be trusted");
}

class WinHttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { trust_fixture_certificate(); }
  void SetUp() override {
    http_global_init();
    env_.clear_proxies();
  }

  static const Servers& servers() { return Servers::get(); }

  static HttpResponse get_ok(const std::string& url, const HttpOptions& options = {}) {
    auto got = http_get(url, options);
    if (auto* failed = std::get_if<RequestFailed>(&got)) {
      throw std::runtime_error("request for " + url + " failed: " + failed->detail);
    }
    return std::get<HttpResponse>(std::move(got));
  }

  static bool request_fails(const std::string& url, const HttpOptions& options = {}) {
    return std::holds_alternative<RequestFailed>(http_get(url, options));
  }

  // The whole body through a buffer of `buffer_size`; no read may give more
  // than asked. Sets `failed` on a read error.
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

  // Lowered so that the tests end soon; what is tested is that they end.
  static HttpOptions impatient() {
    HttpOptions options;
    options.connect_timeout = std::chrono::seconds(1);
    options.stall_timeout = std::chrono::seconds(1);
    return options;
  }
  static constexpr auto BOUND = std::chrono::seconds(20);

  test::ScopedEnv env_;
};

TEST_F(WinHttpClientTest, FeedWithItsContentType) {
  HttpResponse response = get_ok(servers().http("/feed"));
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.content_type(), "application/json");
  EXPECT_EQ(std::get<std::string>(response.read_text(10'485'760)), FEED);
}

TEST_F(WinHttpClientTest, StatusDecidesWhetherTheRequestFails) {
  EXPECT_TRUE(request_fails(servers().http("/status404")));
  EXPECT_TRUE(request_fails(servers().http("/status503")));
  // A 302 that names no target is the response itself.
  HttpResponse found = get_ok(servers().http("/found-without-location"));
  EXPECT_EQ(found.status(), 302);
  EXPECT_EQ(std::get<std::string>(found.read_text(100)), "here");
}

TEST_F(WinHttpClientTest, RedirectsAreFollowedUpToTen) {
  HttpResponse ten = get_ok(servers().http("/hop1"));
  EXPECT_EQ(std::get<std::string>(ten.read_text(100)), "arrived");
  EXPECT_TRUE(request_fails(servers().http("/hop0")));  // eleven
}

TEST_F(WinHttpClientTest, OnlyHttpAndHttpsAreFetched) {
  for (const std::string& url : {servers().http("/to-file"), servers().http("/to-ftp"),
                                 std::string("file:///etc/hostname"), std::string(), std::string("not a url"),
                                 std::string("http://"), "127.0.0.1:" + servers().port("http") + "/feed",
                                 " " + servers().http("/feed")}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(request_fails(url));
  }
}

// What began over TLS is never carried on in the clear; what began in the
// clear may move to TLS.
TEST_F(WinHttpClientTest, RedirectFromHttpsNeverGoesToHttp) {
  struct Case {
    std::string url;
    bool follows;
  } cases[] = {
      {servers().https("/to-plain"), false},
      {servers().https("/to-secure"), true},
      {servers().http("/to-secure"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = http_get(c.url);
    ASSERT_EQ(std::holds_alternative<HttpResponse>(got), c.follows);
    if (c.follows) {
      EXPECT_EQ(std::get<std::string>(std::get<HttpResponse>(got).read_text(1000)), FEED);
    }
  }
}

TEST_F(WinHttpClientTest, TrustedCertificateIsAcceptedAndOnlyThatOne) {
  HttpResponse response = get_ok(servers().https("/feed"));
  EXPECT_EQ(std::get<std::string>(response.read_text(1000)), FEED);
  EXPECT_TRUE(request_fails(servers().stranger("/feed")));
  // WinHTTP has no list of roots of a request's own: asking for one must not
  // end in the system's trust instead.
  HttpOptions own_roots;
  own_roots.root_certificates_pem = read_whole(servers().values.at("certificate"));
  EXPECT_TRUE(request_fails(servers().https("/feed"), own_roots));
}

// Large bodies come through small and odd-sized buffers byte for byte, in
// both framings and gzip-encoded; a fast body fills every buffer.
TEST_F(WinHttpClientTest, ReadsDeliverTheBodyExactly) {
  const std::string generated = pattern_text(5 * 1024 * 1024 + 123);
  const std::string gzipped = pattern_text(3 * 1024 * 1024 + 17);
  // Decodes about a thousand to one, so one read off the network holds far
  // more than any buffer.
  const std::string repetitive(8 * 1024 * 1024, 'x');
  struct Case {
    const char* path;
    std::size_t buffer;
    const std::string& expected;
  } cases[] = {
      {"/length", 1000, generated},           {"/length", 262'144, generated},
      {"/chunked", 4093, generated},          {"/gzip-large", 777, gzipped},
      {"/gzip-large", 262'144, gzipped},      {"/gzip-repetitive", 262'144, repetitive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " through " + std::to_string(c.buffer));
    HttpResponse response = get_ok(servers().http(c.path));
    bool failed = false;
    const std::string body = read_all(response, c.buffer, failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(body.size(), c.expected.size());
    EXPECT_TRUE(body == c.expected) << "the body differs";
    std::byte more[16];
    EXPECT_EQ(std::get<std::size_t>(response.read(more)), 0u);  // the end stays the end
  }

  HttpResponse response = get_ok(servers().http("/600000"));
  std::vector<std::byte> buffer(262'144);
  std::vector<std::size_t> reads;
  for (std::size_t n; (n = std::get<std::size_t>(response.read(buffer))) > 0;) reads.push_back(n);
  EXPECT_EQ(reads, (std::vector<std::size_t>{262'144, 262'144, 75'712}));
}

TEST_F(WinHttpClientTest, GzipFeedIsDecoded) {
  HttpResponse response = get_ok(servers().http("/gzip"));
  EXPECT_EQ(std::get<std::string>(response.read_text(1000)), FEED);
}

TEST_F(WinHttpClientTest, ReadTextRules) {
  struct Case {
    const char* path;
    std::size_t limit;
    std::optional<std::string> text;  // none: the read fails
  } cases[] = {
      {"/text/json-utf8", 100, "{\"a\":\"\xC3\xA9\"}"},
      {"/text/plain-bad-bytes", 100, "1.0? and ??"},
      {"/text/json-bad-bytes", 100, std::nullopt},
      {"/text/untyped-bad-bytes", 100, std::nullopt},
      {"/text/five", 5, "12345"},
      {"/text/six", 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpResponse response = get_ok(servers().http(c.path));
    auto text = response.read_text(c.limit);
    ASSERT_EQ(std::holds_alternative<std::string>(text), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(std::get<std::string>(text), *c.text);
    }
  }
}

TEST_F(WinHttpClientTest, BodyCutShortIsAReadFailure) {
  HttpResponse response = get_ok(servers().http("/cut"));
  bool failed = false;
  const std::string body = read_all(response, 65'536, failed);
  EXPECT_TRUE(failed);
  EXPECT_LE(body.size(), 300'000u);
  EXPECT_EQ(body, pattern_text(body.size()));
}

// A slow link: the first read hands over what has come long before a whole
// buffer's worth could have been sent, no read waits long past the read
// wait, and the body still arrives whole. The second case starts fast, so
// that its reads have grown large by the time the link slows down.
TEST_F(WinHttpClientTest, SlowLinkHandsOverAsItArrives) {
  // Generous: a read that has bytes hands over after HTTP_READ_WAIT.
  constexpr auto longest_allowed = 4 * HTTP_READ_WAIT;
  struct Case {
    const char* path;
    std::size_t size;
    bool slow_from_the_start;
  } cases[] = {
      {"/trickle", 300'000, true},
      {"/slows-down", 2 * 1024 * 1024 + 300'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpResponse response = get_ok(servers().http(c.path));
    std::vector<std::byte> buffer(262'144);
    std::string body;
    std::vector<std::size_t> reads;
    Clock::duration longest{};
    for (;;) {
      const auto start = Clock::now();
      auto got = response.read(buffer);
      longest = std::max(longest, Clock::now() - start);
      ASSERT_TRUE(std::holds_alternative<std::size_t>(got)) << std::get<ReadFailed>(got).detail;
      const std::size_t n = std::get<std::size_t>(got);
      if (n == 0) break;
      reads.push_back(n);
      body.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    ASSERT_FALSE(reads.empty());
    if (c.slow_from_the_start) {
      EXPECT_LT(reads.front(), buffer.size());
    }
    EXPECT_LT(longest, longest_allowed);
    ASSERT_EQ(body.size(), c.size);
    EXPECT_TRUE(body == pattern_text(c.size)) << "the body differs";
  }
}

TEST_F(WinHttpClientTest, BodyThatStallsFailsTheRead) {
  const auto start = Clock::now();
  HttpResponse response = get_ok(servers().http("/stalls"), impatient());
  bool failed = false;
  const std::string body = read_all(response, 262'144, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(body, pattern_text(1000));
  EXPECT_LT(Clock::now() - start, BOUND);
}

// A server that sends a byte every 2 s is never silent for a stall time of
// 3 s, so WinHTTP's own time-outs never end its wait; still, neither the
// connection's TLS handshake nor the response's head is waited for at that
// pace (either would take half a minute or more).
TEST_F(WinHttpClientTest, AHandshakeOrAResponseHeadThatCrawlsFailsTheRequest) {
  using namespace std::chrono_literals;
  HttpOptions options = impatient();
  options.stall_timeout = 3s;
  for (const std::string& url : {"http://127.0.0.1:" + servers().port("crawling-head") + "/feed",
                                 "https://127.0.0.1:" + servers().port("crawling-handshake") + "/feed"}) {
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
TEST_F(WinHttpClientTest, LessThanAByteASecondOverTheStallTimeFailsTheRead) {
  using namespace std::chrono_literals;
  struct Case {
    const char* path;
    std::size_t size;
    std::chrono::milliseconds between_reads;
    bool fails;
  } cases[] = {
      {"/crawls", 20, 0ms, true},
      {"/slow", 12, 0ms, false},
      {"/falls", 2 * 1024 * 1024 + 40'000, 0ms, false},
      {"/300000", 300'000, 4s, false},
  };
  HttpOptions options = impatient();
  options.stall_timeout = 3s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = Clock::now();
    HttpResponse response = get_ok(servers().http(c.path), options);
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
      if (body.size() < c.size) Sleep(static_cast<DWORD>(c.between_reads.count()));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    RecordProperty(std::string(c.path + 1) + "_ms", static_cast<int>(took.count()));
    EXPECT_EQ(failed, c.fails) << "after " << took.count() << " ms and " << body.size() << " bytes";
    EXPECT_TRUE(body == pattern_text(c.fails ? body.size() : c.size)) << "the body differs";
    if (c.fails) {
      EXPECT_LT(body.size(), c.size);
      EXPECT_LT(took, BOUND);
    }
  }
}

TEST_F(WinHttpClientTest, ServerThatNeverAnswersFailsTheRequest) {
  // Plain http waits for the response; https does not get past its handshake.
  for (const char* scheme : {"http", "https"}) {
    const std::string url = std::string(scheme) + "://127.0.0.1:" + servers().port("silent") + "/feed";
    SCOPED_TRACE(url);
    const auto start = Clock::now();
    EXPECT_TRUE(request_fails(url, impatient()));
    EXPECT_LT(Clock::now() - start, BOUND);
  }
}

// Releasing a response, in the middle of a body or while a read still waits
// for one, neither hangs nor takes the rest of the body.
TEST_F(WinHttpClientTest, ReleasingAResponseMidwayEndsTheTransfer) {
  const auto start = Clock::now();
  {
    HttpResponse response = get_ok(servers().http("/big"));
    std::vector<std::byte> buffer(262'144);
    ASSERT_GT(std::get<std::size_t>(response.read(buffer)), 0u);
  }
  {
    HttpResponse response = get_ok(servers().http("/stalls"));
    std::vector<std::byte> buffer(262'144);
    ASSERT_EQ(std::get<std::size_t>(response.read(buffer)), 1000u);  // handed over; the next wait is open
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// ---- the libraries a request loads -----------------------------------------

namespace fs = std::filesystem;

// What an HTTPS request loads that is not a KnownDLL of Windows: WinHTTP and
// what it loads, at once or by a delay load once it needs it, and what those
// load in turn. In order, as loaded_in lists them.
const std::vector<std::string> PLANTED = {
    "bcrypt",  "crypt32",  "cryptnet", "cryptsp", "dhcpcsvc", "dnsapi",  "iphlpapi", "jsproxy", "ncrypt",
    "netapi32", "oleaut32", "rsaenh",   "schannel", "secur32", "winhttp", "winnsi",   "wintrust",
};

// The DLLs in `folder` whose copy there was loaded (each copy of
// load_marker.dll writes "<itself>.loaded").
std::vector<std::string> loaded_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".loaded") names.push_back(path_to_utf8(entry.path().stem().stem()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The launcher is often started from a Downloads folder, where a DLL of any
// name may wait. A copy of this program is started from such a folder, with
// load_marker.dll copied there under each name of PLANTED; after the
// launcher's first step it makes an HTTPS request, and none of the copies
// may be loaded. load_by_name.exe, started from the same folder, is the
// control that the copies are found.
TEST(WinHttpLibraries, AnHttpsRequestTakesNoLibraryBesideTheProgram) {
  if (get_env("PELMOR_PLANTED_COPY")) {
    // The copy, which imports none of PLANTED: nothing before the request
    // loads any of them.
    load_libraries_from_system_folder_only();
    http_global_init();
    auto got = http_get(Servers::get().https("/feed"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(got)) << std::get<RequestFailed>(got).detail;
    EXPECT_EQ(std::get<std::string>(std::get<HttpResponse>(got).read_text(1000)), FEED);
    return;
  }
  test::ScopedEnv env;
  env.clear_proxies();
  trust_fixture_certificate();
  const test::TempDir downloads;
  const fs::path built = current_exe_path()->parent_path();
  fs::copy_file(*current_exe_path(), downloads / "planted-request.exe");
  fs::copy_file(built / PELMOR_LOAD_BY_NAME, downloads / "planted-control.exe");
  std::vector<std::string> dll_names;
  for (const std::string& name : PLANTED) {
    fs::copy_file(built / PELMOR_LOAD_MARKER_DLL, downloads / (name + ".dll"));
    dll_names.push_back(name + ".dll");
  }
  const test::WineDllOverrides for_request(L"planted-request.exe", PLANTED, L"native,builtin");
  const test::WineDllOverrides for_control(L"planted-control.exe", PLANTED, L"native,builtin");

  ASSERT_EQ(run_and_wait({downloads / "planted-control.exe", dll_names}), 0) << "the control";
  ASSERT_EQ(loaded_in(downloads.path()), PLANTED) << "the control loads every copy";
  for (const std::string& name : dll_names) fs::remove(downloads / (name + ".loaded"));

  env.set("PELMOR_PLANTED_COPY", "1");
  const std::string self = std::string(testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
  EXPECT_EQ(run_and_wait({downloads / "planted-request.exe", {"--gtest_filter=" + self}}), 0) << "the request";
  EXPECT_EQ(loaded_in(downloads.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelmor
