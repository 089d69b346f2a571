/*
 * Tests the release-feed check: fetch_releases reads the feed address from PELMOR_RELEASES,
 * fetches and parses it, sends exactly one WorkerMsg::Releases holding either Releases or a
 * UserMessage over the channel, and asks the GuiContext's target for one immediate repaint. The
 * fixture runs a check on the test thread and checks both effects. The same check is run for each
 * row of a table of local test servers, and separate tests cover redirects, unusable addresses,
 * the built-in address reached through a recording proxy, a receiver that has gone, and two checks
 * running at once.
 */
#include "main/fetch_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "main/build_settings.h"
#include "support/http_init.h"
#include "support/raw_listener.h"
#include "support/recording_repaint.h"
#include "support/scoped_env.h"
#include "support/test_server.h"
#include "support/trust_only.h"

namespace pelmor {
namespace {

using test::TestServer;
using Result = std::variant<Releases, UserMessage>;

// Expected when the request itself fails: refused connection, error status, refused redirect,
// untrusted certificate or unusable address.
constexpr const char* CONNECTION = "The list of apps could not be read. Check the internet connection.";
// Expected when a body arrives but is not accepted: over LIMIT, cut short, or bad bytes under a
// JSON content type.
constexpr const char* UNREADABLE = "The list of apps could not be read.";
// Body-size boundary, pinned by two scenarios: exactly LIMIT bytes is read, LIMIT + 1 gives
// UNREADABLE.
constexpr std::size_t LIMIT = 10'485'760;

// One app, "pdf", with a Windows install file; expected_feed builds the same value by hand.
const std::string FEED = R"({"apps":{"pdf":{"version":"2.1.0","windows":{"install":{
  "url":"https://downloads.example/PelmorPdf.exe","size":1234,"sha256":"ab12"}}}}})";

// Built by hand so a parsed result can be compared whole with EXPECT_EQ.
Releases expected_feed() {
  Releases r;
  r.apps["pdf"] = AppRelease{"2.1.0", std::nullopt,
                             Builds{File{"https://downloads.example/PelmorPdf.exe", 1234, "ab12"}, std::nullopt},
                             std::nullopt};
  return r;
}

// `{"apps":{}}` padded with spaces to `size` bytes.
std::string empty_feed_of_size(std::size_t size) {
  std::string text = R"({"apps":{}})";
  // JSON allows trailing whitespace, so the padded text still parses to no apps; for size 20 it is
  // the 11-character object plus 9 spaces.
  text.resize(size, ' ');
  return text;
}

class FetchWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::init_http_once();
    env_.clear_proxies();
  }

  // One check on this thread: exactly one message, then exactly one repaint.
  Result run_check() {
    // Runs synchronously here, so the message and the repaint request already exist when it
    // returns.
    fetch_releases(channel_.first, context_);
    EXPECT_EQ(target_->immediate_count(), 1u);
    std::optional<WorkerMsg> message;
    if (channel_.second.try_recv(message) != RecvStatus::Message) {
      ADD_FAILURE() << "no message";
      return UserMessage{"<no message>"};
    }
    std::optional<WorkerMsg> extra;
    // A second message would mean one check reported twice.
    EXPECT_EQ(channel_.second.try_recv(extra), RecvStatus::Empty);
    return take_releases(std::move(*message));
  }

  // On a wrong variant it records the failure and returns a placeholder UserMessage, so the
  // caller's checks fail on the text instead of crashing.
  static Result take_releases(WorkerMsg message) {
    auto* releases = std::get_if<WorkerMsg::Releases>(&message.value);
    if (releases == nullptr) {
      ADD_FAILURE() << "not a WorkerMsg::Releases";
      return UserMessage{"<wrong message>"};
    }
    return std::move(releases->result);
  }

  test::ScopedEnv env_;
  // The sender goes to the code under test; the receiver stays with the test to read what was
  // sent.
  std::pair<MsgSender, MsgReceiver> channel_ = make_channel<WorkerMsg>();
  // Shared with context_, so every repaint requested through the context is counted here.
  std::shared_ptr<test::RecordingRepaintTarget> target_ = std::make_shared<test::RecordingRepaintTarget>();
  GuiContext context_{target_};
};

// ---- one server, one scenario -------------------------------------------

struct ServerScenario {
  const char* name;
  TestServer::Scheme scheme;
  test::Handler feed;                      // served at /feed
  // Set: the result must be a UserMessage with exactly this text; unset: it must be Releases,
  // passed to check.
  std::optional<std::string> message;      // none: the feed is read
  // Only called when message is unset; rows that expect a message leave it null.
  std::function<void(const Releases&)> check = nullptr;
};

void expect_demo_feed(const Releases& r) { EXPECT_EQ(r, expected_feed()); }
void expect_no_apps(const Releases& r) { EXPECT_TRUE(r.apps.empty()); }

// Status503 serves a valid FEED yet expects CONNECTION, so the status decides before the body
// counts. EmptyBody and TrailingText expect the parser's own error text, unlike the other body
// failures.
const ServerScenario server_scenarios[] = {
    {"ValidFeed", TestServer::Scheme::Http, test::serve_body(FEED), std::nullopt, expect_demo_feed},
    {"Status404", TestServer::Scheme::Http, test::serve_status(404, "missing"), CONNECTION},
    {"Status503", TestServer::Scheme::Http, test::serve_status(503, FEED, "application/json"), CONNECTION},
    {"RedirectToFileRefused", TestServer::Scheme::Http, test::serve_redirect("file:///etc/hostname"), CONNECTION},
    {"SelfSignedHttps", TestServer::Scheme::HttpsSelfSigned, test::serve_body(FEED), CONNECTION},
    {"GzipEncoded", TestServer::Scheme::Http, test::serve_gzip(FEED), std::nullopt, expect_demo_feed},
    {"BadBytesUnderTextType", TestServer::Scheme::Http,
     test::serve_body(R"({"apps":{"pdf":{"version":"2.)" "\xFF" R"("}}})", "text/plain"), std::nullopt,
     [](const Releases& r) { EXPECT_EQ(r.apps.at("pdf").version, "2.?"); }},
    {"BadBytesUnderJsonType", TestServer::Scheme::Http,
     test::serve_body(R"({"apps":{"pdf":{"version":"2.)" "\xFF" R"("}}})", "application/json"), UNREADABLE},
    {"EmptyBody", TestServer::Scheme::Http, test::serve_body(""), "EOF while parsing a value at line 1 column 0"},
    {"TrailingText", TestServer::Scheme::Http, test::serve_body("{}\n x"), "trailing characters at line 2 column 2"},
    {"BodyOfExactlyTheLimit", TestServer::Scheme::Http, test::serve_body(empty_feed_of_size(LIMIT)), std::nullopt,
     expect_no_apps},
    {"BodyOneByteOverTheLimit", TestServer::Scheme::Http, test::serve_body(empty_feed_of_size(LIMIT + 1)), UNREADABLE},
    {"BodyCutShort", TestServer::Scheme::Http, test::serve_cut_short(5000, 100), UNREADABLE},
};

// Names the scenario in test listings.
void PrintTo(const ServerScenario& s, std::ostream* out) { *out << s.name; }

// Each scenario row becomes one instance of ResultMatches with a fresh fixture and channel.
class FetchFromServer : public FetchWorkerTest, public ::testing::WithParamInterface<ServerScenario> {};

TEST_P(FetchFromServer, ResultMatches) {
  const ServerScenario& s = GetParam();
  // A new server per scenario; start comes before url so the address carries the port in use.
  TestServer server(s.scheme);
  server.route("/feed", s.feed);
  server.start();
  env_.set("PELMOR_RELEASES", server.url("/feed"));

  const Result result = run_check();
  if (s.message) {
    ASSERT_TRUE(std::holds_alternative<UserMessage>(result));
    EXPECT_EQ(std::get<UserMessage>(result).text, *s.message);
  } else {
    // The streamed text is only evaluated when the assertion fails, when the result is a
    // UserMessage, so std::get cannot throw there.
    ASSERT_TRUE(std::holds_alternative<Releases>(result)) << std::get<UserMessage>(result).text;
    s.check(std::get<Releases>(result));
  }
}

// Names each instance after its row, e.g. Scenarios/FetchFromServer.ResultMatches/ValidFeed.
INSTANTIATE_TEST_SUITE_P(Scenarios, FetchFromServer, ::testing::ValuesIn(server_scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchWorkerTest, HttpsFeedWithATrustedCertificateIsRead) {
  // A server like the one SelfSignedHttps refuses, once its own certificate is
  // trusted.
  TestServer server(TestServer::Scheme::HttpsSelfSigned);
  server.route("/feed", test::serve_gzip(FEED));
  server.start();
  // Kept alive until the end of the test, while run_check makes its request.
  test::TrustOnly trust(server);
  env_.set("PELMOR_RELEASES", server.url("/feed"));
  const Result result = run_check();
  ASSERT_TRUE(std::holds_alternative<Releases>(result)) << std::get<UserMessage>(result).text;
  EXPECT_EQ(std::get<Releases>(result), expected_feed());
}

// ---- addresses ------------------------------------------------------------

TEST_F(FetchWorkerTest, RedirectChainEndsAtTheFeed) {
  TestServer server;
  server.route("/old", test::serve_redirect("/moved", 301));
  // /old answers with a relative redirect and /moved with an absolute one, so both kinds are
  // followed in one chain.
  server.route("/moved", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/feed"), 307);  // an absolute address this time
  });
  server.route("/feed", test::serve_body(FEED));
  server.start();
  env_.set("PELMOR_RELEASES", server.url("/old"));

  const Result result = run_check();
  ASSERT_TRUE(std::holds_alternative<Releases>(result));
  EXPECT_EQ(std::get<Releases>(result), expected_feed());
  // Each step of the chain is requested once.
  EXPECT_EQ(server.hits("/moved"), 1u);
  EXPECT_EQ(server.hits("/feed"), 1u);
}

TEST_F(FetchWorkerTest, RefusedConnection) {
  test::RefusingPort port;
  env_.set("PELMOR_RELEASES", "http://127.0.0.1:" + std::to_string(port.port()) + "/feed");
  EXPECT_EQ(std::get<UserMessage>(run_check()).text, CONNECTION);
}

TEST_F(FetchWorkerTest, AddressTakenUnchangedEvenWhenUnusable) {
  TestServer server;
  server.route("/feed", test::serve_body(FEED));
  server.start();
  // Empty, not a URL, a leading space and a trailing newline: each must give CONNECTION without
  // any request reaching the server.
  for (const std::string& value : {std::string(), std::string("not a url"), " " + server.url("/feed"),
                                   server.url("/feed") + "\n"}) {
    SCOPED_TRACE(value);
    env_.set("PELMOR_RELEASES", value);
    // Called directly rather than through run_check, since the repaint count grows over the loop.
    fetch_releases(channel_.first, context_);
    std::optional<WorkerMsg> message;
    ASSERT_EQ(channel_.second.try_recv(message), RecvStatus::Message);
    const Result result = take_releases(std::move(*message));
    ASSERT_TRUE(std::holds_alternative<UserMessage>(result));
    EXPECT_EQ(std::get<UserMessage>(result).text, CONNECTION);
  }
  EXPECT_EQ(server.hits("/feed"), 0u);  // nothing was trimmed into a working address
}

// Without a usable PELMOR_RELEASES the built-in address is asked for. The
// check goes through an HTTPS proxy on 127.0.0.1 that records the CONNECT
// and hangs up, so the built-in host is never looked up.
TEST_F(FetchWorkerTest, BuiltInAddressWhenTheVariableIsUnsetOrNotText) {
  // The proxy must see this line first; port 443 shows the built-in address is HTTPS.
  const std::string connect_line = std::string("CONNECT ") + WEB_HOST + ":443 HTTP/1.1\r\n";
  std::size_t expected_requests = 0;
  // An unset variable and a value that is not valid UTF-8 must both fall back to the built-in
  // address.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("\xFF\xFE/feed")}) {
    SCOPED_TRACE(value ? "not UTF-8" : "unset");
    // A fresh listener per pass, so requests() holds only this check's traffic.
    test::RawListener proxy;
    env_.set("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    if (value) {
      env_.set("PELMOR_RELEASES", *value);
    } else {
      env_.unset("PELMOR_RELEASES");
    }
    fetch_releases(channel_.first, context_);
    std::optional<WorkerMsg> message;
    ASSERT_EQ(channel_.second.try_recv(message), RecvStatus::Message);
    EXPECT_EQ(std::get<UserMessage>(take_releases(std::move(*message))).text, CONNECTION);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with(connect_line)) << requests[0];
    ++expected_requests;
  }
  // One repaint per check, counted across both passes: 2.
  EXPECT_EQ(target_->immediate_count(), expected_requests);
}

// ---- the channel ----------------------------------------------------------

TEST_F(FetchWorkerTest, RepaintAlsoWhenTheWindowHasGone) {
  TestServer server;
  server.route("/feed", test::serve_body(FEED));
  server.start();
  env_.set("PELMOR_RELEASES", server.url("/feed"));

  MsgSender sender = channel_.first;
  { MsgReceiver gone = std::move(channel_.second); }
  fetch_releases(std::move(sender), context_);
  EXPECT_EQ(target_->immediate_count(), 1u);
  EXPECT_EQ(server.hits("/feed"), 1u);
}

// Two checks overlap: the one that finishes first reports first. The server
// holds the first request it gets until the second check has reported.
TEST_F(FetchWorkerTest, TwoChecksAtOnceGiveTwoMessagesInFinishingOrder) {
  // Shared by the server's handler thread and the test thread; held by shared_ptr so the handler's
  // copy keeps it alive.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    int arrivals = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  const std::string slow_feed = R"({"apps":{"slow":{"version":"1.0.0"}}})";
  const std::string fast_feed = R"({"apps":{"fast":{"version":"2.0.0"}}})";
  TestServer server;
  server.route("/feed", [gate, slow_feed, fast_feed](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate->mutex);
    // The first request waits up to 20 s for the gate; wait_for drops the mutex while waiting, so
    // the second request can take it and answer at once.
    if (++gate->arrivals == 1) {
      gate->opened.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
      res.set_content(slow_feed, "application/json");
    } else {
      res.set_content(fast_feed, "application/json");
    }
  });
  server.start();
  env_.set("PELMOR_RELEASES", server.url("/feed"));

  // Both threads send on copies of the same sender, so both messages arrive on one receiver.
  std::thread first(fetch_thread_main, channel_.first, context_);
  std::thread second(fetch_thread_main, channel_.first, context_);
  // The first repaint can only come from the check that got the fast feed, since the other is held
  // by the gate.
  const bool one_reported = target_->wait_for_immediate(1, std::chrono::seconds(20));
  std::optional<WorkerMsg> early;
  // Read before opening the gate, so this message cannot be the slow one.
  const RecvStatus early_status = channel_.second.try_recv(early);
  {
    std::lock_guard lock(gate->mutex);
    // Set under the mutex so the waiting predicate cannot miss it between its check and its wait.
    gate->open = true;
  }
  gate->opened.notify_all();
  // Joined before any ASSERT can return: a joinable std::thread destroyed at scope exit calls
  // std::terminate.
  first.join();
  second.join();

  ASSERT_TRUE(one_reported);
  ASSERT_EQ(early_status, RecvStatus::Message);
  const Result fast = take_releases(std::move(*early));
  ASSERT_TRUE(std::holds_alternative<Releases>(fast));
  EXPECT_TRUE(std::get<Releases>(fast).apps.contains("fast"));

  std::optional<WorkerMsg> late;
  ASSERT_EQ(channel_.second.try_recv(late), RecvStatus::Message);
  const Result slow = take_releases(std::move(*late));
  ASSERT_TRUE(std::holds_alternative<Releases>(slow));
  EXPECT_TRUE(std::get<Releases>(slow).apps.contains("slow"));
  // One repaint per check.
  EXPECT_EQ(target_->immediate_count(), 2u);
}

}  // namespace
}  // namespace pelmor
