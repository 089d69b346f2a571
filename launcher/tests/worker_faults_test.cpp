// Faults injected into the two workers: a failing allocation at every point
// of an attempt or a feed check, a digest that throws, a repaint target that
// throws. Whatever fails, the worker ends with its one last message and the
// process goes on; the sanitizer build checks that no helper is left reading
// freed memory. This program links a stand-in digest
// (support/stand_in_sha256.cpp) and a failing operator new.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "main/fetch_worker.h"
#include "main/install_worker.h"
#include "support/failing_allocation.h"
#include "support/http_init.h"
#include "support/recording_repaint.h"
#include "support/scoped_env.h"
#include "support/stand_in_sha256.h"
#include "support/test_server.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestServer;

const CatalogEntry FOLVO{"pdf", "Pelmor Folvo", "pelmor-folvo", "PDFs.", false};
constexpr const char* NOT_DOWNLOADED = "Pelmor Folvo could not be downloaded.";

// The messages of one attempt, by kind, in the order they came.
struct Seen {
  std::string kinds;  // one letter per message: P, I, F, R
  std::string outcome;
};

Seen drain(MsgReceiver& receiver) {
  Seen seen;
  std::optional<WorkerMsg> msg;
  while (receiver.try_recv(msg) == RecvStatus::Message) {
    if (std::holds_alternative<WorkerMsg::Progress>(msg->value)) seen.kinds += 'P';
    if (std::holds_alternative<WorkerMsg::Installing>(msg->value)) seen.kinds += 'I';
    if (auto* f = std::get_if<WorkerMsg::Finished>(&msg->value)) {
      seen.kinds += 'F';
      if (auto* m = std::get_if<UserMessage>(&f->outcome)) seen.outcome = m->text;
      else seen.outcome = "installed " + std::get<InstalledVersion>(f->outcome).version;
    }
    if (auto* r = std::get_if<WorkerMsg::Releases>(&msg->value)) {
      seen.kinds += 'R';
      if (auto* m = std::get_if<UserMessage>(&r->result)) seen.outcome = m->text;
      else seen.outcome = std::to_string(std::get<Releases>(r->result).apps.size()) + " apps";
    }
    msg.reset();
  }
  return seen;
}

// Throws on its `fail_on`-th immediate request (counted from 1).
class ThrowingRepaintTarget : public RepaintTarget {
 public:
  explicit ThrowingRepaintTarget(int fail_on) : fail_on_(fail_on) {}
  void request_repaint() override {
    if (++requests_ == fail_on_) throw std::runtime_error("repaint refused");
  }
  void request_repaint_after(std::chrono::nanoseconds) override {}

 private:
  int fail_on_;
  std::atomic<int> requests_{0};
};

class WorkerFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::init_http_once();
    env_.clear_proxies();
    env_.set("LOCALAPPDATA", (dir_ / "local").string());
    env_.set("APPDATA", (dir_ / "roaming").string());
    env_.set("HOME", (dir_ / "home").string());
    env_.set("TMPDIR", (dir_ / "tmp").string());
    fs::create_directories(dir_ / "tmp");
    // One chunk, so that no read hands the client more than the buffer holds.
    server_.route("/folvo.exe", test::serve_body(test::pattern_text(100'000), "application/octet-stream"));
    server_.route("/feed", test::serve_body(R"({"apps":{"pdf":{"version":"2.1.0"}}})"));
    server_.start();
  }
  void TearDown() override { test::set_stand_in_digest({}); }

  InstallJob job(MsgSender sender, GuiContext context = GuiContext{}) const {
    return InstallJob{std::move(sender), File{server_.url("/folvo.exe"), 100'000, test::STAND_IN_DIGEST},
                      "2.0.1",           FOLVO,
                      std::move(context), 0,
                      Platform::Windows};
  }
  fs::path program() const { return dir_ / "local" / "Programs" / FOLVO.name / (FOLVO.id + ".exe"); }

  TempDir dir_;
  test::ScopedEnv env_;
  TestServer server_;
};

TEST_F(WorkerFaultTest, EveryFailingAllocationOfAnAttemptEndsItWithOneFinished) {
  std::size_t skip = 0;
  for (;; ++skip) {
    ASSERT_LT(skip, 20'000u) << "the attempt never ran without a failure";
    auto [sender, receiver] = make_channel<WorkerMsg>();
    InstallJob attempt = job(sender);
    test::fail_allocation_after(skip);
    download_and_install(std::move(attempt));
    const bool failed = test::stop_failing();
    Seen seen = drain(receiver);
    ASSERT_TRUE(seen.kinds == "F" || seen.kinds == "PF" || seen.kinds == "PIF" || seen.kinds == "IF")
        << "allocation " << skip << ": " << seen.kinds;
    if (!failed) {
      EXPECT_EQ(seen.outcome, "installed 2.0.1");
      break;
    }
  }
  EXPECT_GT(skip, 20u) << "the attempt allocates; the sweep must have covered it";
}

// The digest is taken once the download is written, as it is read back.
TEST_F(WorkerFaultTest, ADigestThatThrowsEndsTheAttempt) {
  test::set_stand_in_digest({.throw_on_update = 1});
  auto [sender, receiver] = make_channel<WorkerMsg>();
  download_and_install(job(sender));
  Seen seen = drain(receiver);
  EXPECT_EQ(seen.kinds, "PF");
  EXPECT_EQ(seen.outcome, NOT_DOWNLOADED);
  EXPECT_FALSE(fs::exists(program()));
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "pelmor-launcher-pdf"));
}

TEST_F(WorkerFaultTest, ARepaintThatThrowsEndsTheAttemptWithItsFinished) {
  // The first request comes from a helper thread (after Progress), the others
  // from the attempt's own (after Installing and after Finished).
  const struct {
    int fail_on;
    const char* kinds;
    const char* outcome;
  } cases[] = {
      {1, "PF", NOT_DOWNLOADED},
      {2, "PIF", NOT_DOWNLOADED},
      {3, "PIF", "installed 2.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_on);
    auto [sender, receiver] = make_channel<WorkerMsg>();
    download_and_install(job(sender, GuiContext(std::make_shared<ThrowingRepaintTarget>(c.fail_on))));
    Seen seen = drain(receiver);
    EXPECT_EQ(seen.kinds, c.kinds);
    EXPECT_EQ(seen.outcome, c.outcome);
    EXPECT_FALSE(fs::exists(dir_ / "tmp" / "pelmor-launcher-pdf"));
  }
  EXPECT_EQ(load_installed(dir_ / "roaming" / "Pelmor").at("pdf"), "2.0.1");
}

TEST_F(WorkerFaultTest, EveryFailingAllocationOfAFeedCheckEndsItWithOneReleases) {
  test::ScopedEnv feed("PELMOR_RELEASES", server_.url("/feed"));
  std::size_t skip = 0;
  for (;; ++skip) {
    ASSERT_LT(skip, 20'000u) << "the check never ran without a failure";
    auto [sender, receiver] = make_channel<WorkerMsg>();
    auto repaints = std::make_shared<test::RecordingRepaintTarget>();
    GuiContext context(repaints);
    test::fail_allocation_after(skip);
    fetch_releases(sender, context);
    const bool failed = test::stop_failing();
    Seen seen = drain(receiver);
    ASSERT_EQ(seen.kinds, "R") << "allocation " << skip;
    EXPECT_EQ(repaints->immediate_count(), 1u);
    if (!failed) {
      EXPECT_EQ(seen.outcome, "1 apps");
      break;
    }
    // The step's own message where the failure shows as one (a body the
    // client could not take), else the connection message.
    EXPECT_TRUE(seen.outcome == "1 apps" || seen.outcome == "The list of apps could not be read." ||
                seen.outcome == "The list of apps could not be read. Check the internet connection.")
        << "allocation " << skip << ": " << seen.outcome;
  }
  EXPECT_GT(skip, 5u);
}

}  // namespace
}  // namespace pelmor
