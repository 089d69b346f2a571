// One install attempt end to end: a real server on 127.0.0.1, real files in a
// temporary folder, the real install steps; what the window is told, in order.
#include "main/install_worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "platform/process.h"
#include "support/digest.h"
#include "support/eventually.h"
#include "support/http_init.h"
#include "support/raw_listener.h"
#include "support/recording_repaint.h"
#include "support/scoped_env.h"
#include "support/test_server.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestServer;

const CatalogEntry FOLVO{"pdf", "Pelmor Folvo", "pelmor-folvo", "PDFs.", false};
const CatalogEntry POSTRA{"mail", "Pelmor Postra", "pelmor-postraweb", "Mail.", true};
const CatalogEntry SCRIVO{"word", "Pelmor Scrivo", "pelmor-scrivo", "Documents.", false};

using test::sha256_of;

// What the window saw of one attempt, message by message.
struct Seen {
  std::vector<std::uint64_t> progress;  // bytes so far, per Progress
  std::vector<std::uint64_t> totals;
  int installing = 0;
  int finished = 0;
  std::size_t messages = 0;
  bool in_order = true;  // Progress*, Installing?, Finished, nothing after
  std::optional<std::variant<InstalledVersion, UserMessage>> outcome;
  std::size_t index = 99;

  std::string message() const {
    if (!outcome) return "(no outcome)";
    if (auto* m = std::get_if<UserMessage>(&*outcome)) return m->text;
    return "installed " + std::get<InstalledVersion>(*outcome).version;
  }
};

Seen drain(MsgReceiver& receiver) {
  Seen seen;
  std::optional<WorkerMsg> msg;
  while (receiver.try_recv(msg) == RecvStatus::Message) {
    ++seen.messages;
    if (seen.finished) seen.in_order = false;
    if (auto* p = std::get_if<WorkerMsg::Progress>(&msg->value)) {
      if (seen.installing) seen.in_order = false;
      seen.progress.push_back(p->done);
      seen.totals.push_back(p->total);
      seen.index = p->index;
    } else if (auto* i = std::get_if<WorkerMsg::Installing>(&msg->value)) {
      ++seen.installing;
      seen.index = i->index;
    } else if (auto* f = std::get_if<WorkerMsg::Finished>(&msg->value)) {
      ++seen.finished;
      seen.outcome = f->outcome;
      seen.index = f->index;
    } else {
      seen.in_order = false;
    }
    msg.reset();
  }
  return seen;
}

// A body that the test hands out: the server sends only as many bytes as the
// test has released, and holds the connection open meanwhile.
class ReleasedBody {
 public:
  explicit ReleasedBody(std::string body) : state_(std::make_shared<State>()) { state_->body = std::move(body); }
  ~ReleasedBody() { release_all(); }
  ReleasedBody(const ReleasedBody&) = delete;
  ReleasedBody& operator=(const ReleasedBody&) = delete;

  test::Handler handler() const {
    return [state = state_](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(state->body.size(), "application/octet-stream",
                               [state](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::unique_lock lock(state->mutex);
                                 state->changed.wait(lock, [&] { return state->released > offset; });
                                 std::size_t n = state->released - offset;
                                 state->sent = state->released;
                                 lock.unlock();
                                 return sink.write(state->body.data() + offset, n);
                               });
    };
  }
  void release(std::size_t more) {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = std::min(state_->body.size(), state_->released + more);
    }
    state_->changed.notify_all();
  }
  void release_all() { release(state_->body.size()); }
  const std::string& content() const { return state_->body; }
  // Bytes handed to the connection so far.
  std::size_t sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
  }

 private:
  struct State {
    std::string body;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t released = 0;
    std::size_t sent = 0;
  };
  std::shared_ptr<State> state_;
};

// Waits, for a bounded time, for the next message of an attempt that runs on
// another thread.
std::optional<WorkerMsg> next_message(MsgReceiver& receiver, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  std::optional<WorkerMsg> msg;
  while (receiver.try_recv(msg) != RecvStatus::Message) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return msg;
}

// The descriptors that process `pid` holds, with what each one is.
std::vector<std::string> open_descriptors(pid_t pid) {
  std::vector<std::string> found;
  const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : fs::directory_iterator(folder)) {
    std::error_code ec;
    found.push_back(e.path().filename().string() + " -> " + fs::read_symlink(e.path(), ec).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class InstallWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::init_http_once();
    env_.clear_proxies();
    env_.set("LOCALAPPDATA", (dir_ / "local").string());
    env_.set("APPDATA", (dir_ / "roaming").string());
    env_.set("HOME", (dir_ / "home").string());
    env_.unset("XDG_CONFIG_HOME");
    env_.set("TMPDIR", (dir_ / "tmp").string());
    fs::create_directories(dir_ / "tmp");
  }

  // Runs one attempt on this thread and returns what the window was told.
  Seen install(const CatalogEntry& entry, const File& file, Platform platform = Platform::Windows,
               std::string version = "2.0.1") {
    auto [sender, receiver] = make_channel<WorkerMsg>();
    repaints_ = std::make_shared<test::RecordingRepaintTarget>();
    download_and_install(InstallJob{sender, file, std::move(version), entry, GuiContext(repaints_), 1, platform}, http_);
    Seen seen = drain(receiver);
    // One repaint request after every message, and exactly one Finished.
    EXPECT_EQ(repaints_->immediate_count(), seen.messages);
    EXPECT_EQ(seen.finished, 1);
    EXPECT_TRUE(seen.in_order);
    EXPECT_EQ(seen.index, 1u);
    EXPECT_FALSE(fs::exists(work_folder(entry))) << "the work folder is removed after every attempt";
    return seen;
  }

  fs::path work_folder(const CatalogEntry& entry) const { return dir_ / "tmp" / ("pelmor-launcher-" + entry.key); }
  fs::path program(const CatalogEntry& entry) const {
    return dir_ / "local" / "Programs" / entry.name / (entry.id + ".exe");
  }
  fs::path config() const { return dir_ / "roaming" / "Pelmor"; }
  InstalledVersions recorded() const { return load_installed(config()); }

  // Routes go in before the server starts; the File, with its address, after.
  void serve(const std::string& path, const std::string& body) {
    server_.route(path, test::serve_body(body, "application/octet-stream"));
    bodies_[path] = body;
  }
  File published(const std::string& path) const {
    const std::string& body = bodies_.at(path);
    return File{server_.url(path), body.size(), sha256_of(body)};
  }

  TempDir dir_;
  test::ScopedEnv env_;
  TestServer server_;
  // Starts an attempt on a thread of its own for a body that the server hands
  // out only as `body` releases it: 100,000 bytes, then, after a pause longer
  // than a read waits to fill its buffer, 1,000 more; the rest is held.
  std::jthread start_held_attempt(ReleasedBody& body, const Sender<WorkerMsg>& sender) {
    server_.route("/held.exe", body.handler());
    server_.start();
    const std::string content = body.content();
    File file{server_.url("/held.exe"), content.size(), sha256_of(content)};
    std::jthread attempt(install_thread_main,
                         InstallJob{sender, file, "2.0.1", FOLVO, GuiContext{}, 1, Platform::Windows});
    body.release(100'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    body.release(1'000);
    return attempt;
  }

  std::shared_ptr<test::RecordingRepaintTarget> repaints_;
  // The client configuration of every attempt that install() runs.
  HttpOptions http_;
  std::map<std::string, std::string> bodies_;
};

TEST_F(InstallWorkerTest, WindowsProgramIsDownloadedVerifiedInstalledAndRecorded) {
  const std::string body = test::pattern_text(600'000);
  const std::string newer = test::pattern_text(1000) + "v2";
  serve("/dl/Pelmor Folvo.exe", body);
  serve("/dl/v2", newer);
  server_.start();
  File file = published("/dl/Pelmor Folvo.exe");
  file.url = server_.url("/dl/Pelmor%20Folvo.exe");  // saved as "Pelmor Folvo.exe"
  File file2 = published("/dl/v2");
  test::write_file(dir_ / "roaming" / "Pelmor" / "installed.json", R"({"word":"1.0","mail":"3.1"})");

  Seen seen = install(FOLVO, file);
  EXPECT_EQ(seen.message(), "installed 2.0.1");
  // Full reads of 262,144 bytes, each reported with the published size.
  EXPECT_EQ(seen.progress, (std::vector<std::uint64_t>{262'144, 524'288, 600'000}));
  EXPECT_EQ(seen.totals, (std::vector<std::uint64_t>(3, 600'000)));
  EXPECT_EQ(seen.installing, 1);
  EXPECT_EQ(test::read_file(program(FOLVO)), body);
  EXPECT_EQ(recorded(), (InstalledVersions{{"word", "1.0"}, {"mail", "3.1"}, {"pdf", "2.0.1"}}));
  // The app's lock stays beside the record; the temporary folder is left as it was.
  EXPECT_EQ(test::names_in(config()),
            (std::vector<std::string>{"installed.json", "installed.json.lock", "pelmor-launcher-pdf.lock"}));
  EXPECT_TRUE(test::names_in(dir_ / "tmp").empty());

  // An update keeps the previous program beside the new one.
  EXPECT_EQ(install(FOLVO, file2, Platform::Windows, "2.1.0").message(), "installed 2.1.0");
  EXPECT_EQ(test::read_file(program(FOLVO)), newer);
  EXPECT_EQ(test::read_file(program(FOLVO).replace_extension("old.exe")), body);
  EXPECT_EQ(recorded().at("pdf"), "2.1.0");
}

TEST_F(InstallWorkerTest, WindowsInstallerRunsSilently) {
  // The installer puts its program where the launcher will look for it.
  const std::string installer =
      "#!/bin/sh\n[ \"$1\" = /S ] && [ $# -eq 1 ] || exit 9\n"
      "mkdir -p \"$LOCALAPPDATA/Pelmor Postra\" && echo program > \"$LOCALAPPDATA/Pelmor Postra/pelmor-postraweb.exe\"\n";
  serve("/PostraSetup.exe", installer);
  serve("/bad/PostraSetup.exe", "#!/bin/sh\nexit 3\n");
  server_.start();
  File good = published("/PostraSetup.exe");
  File failing = published("/bad/PostraSetup.exe");

  EXPECT_EQ(install(POSTRA, good).message(), "installed 2.0.1");
  EXPECT_TRUE(fs::exists(dir_ / "local" / "Pelmor Postra" / "pelmor-postraweb.exe"));
  EXPECT_EQ(recorded().at("mail"), "2.0.1");

  EXPECT_EQ(install(POSTRA, failing, Platform::Windows, "2.0.2").message(),
            "Pelmor Postra could not be installed.");
  EXPECT_EQ(recorded().at("mail"), "2.0.1") << "a failed install is not recorded";
}

TEST_F(InstallWorkerTest, LinuxArchiveRunsItsInstallScript) {
  env_.set("XDG_CONFIG_HOME", (dir_ / "xdg").string());
  TempDir src;
  test::write_script(src / "folvo-2.0.1" / "install.sh",
                     "mkdir -p \"$HOME/.local/bin\" && echo folvo > \"$HOME/.local/bin/pelmor-folvo\"\n");
  ASSERT_EQ(run_and_wait({"tar", {"-czf", (src / "folvo.tar.gz").string(), "-C", src.path().string(), "folvo-2.0.1"}}),
            0);
  serve("/folvo.tar.gz", test::read_file(src / "folvo.tar.gz"));
  server_.start();
  File file = published("/folvo.tar.gz");

  EXPECT_EQ(install(FOLVO, file, Platform::Linux).message(), "installed 2.0.1");
  EXPECT_EQ(test::read_file(dir_ / "home" / ".local" / "bin" / "pelmor-folvo"), "folvo\n");
  EXPECT_EQ(load_installed(dir_ / "xdg" / "pelmor").at("pdf"), "2.0.1");
}

TEST_F(InstallWorkerTest, MacBundleIsCopiedWithDitto) {
  if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
  // Linux has no ditto: a stand-in that unzips for -x -k and copies otherwise.
  test::write_script(dir_ / "bin" / "ditto",
                     "if [ \"$1\" = -x ] && [ \"$2\" = -k ]; then exec unzip -q \"$3\" -d \"$4\"; fi\n"
                     "exec cp -R \"$1\" \"$2\"\n");
  env_.set("PATH", (dir_ / "bin").string() + ":" + getenv("PATH"));
  TempDir src;
  test::write_file(src / "Pelmor Folvo.app" / "Contents" / "Info.plist", "<plist/>");
  ASSERT_EQ(run_and_wait({"sh", {"-c", "cd '" + src.path().string() + "' && zip -qr folvo.zip 'Pelmor Folvo.app'"}}), 0);
  serve("/folvo.zip", test::read_file(src / "folvo.zip"));
  server_.start();
  File file = published("/folvo.zip");

  EXPECT_EQ(install(FOLVO, file, Platform::Mac).message(), "installed 2.0.1");
  EXPECT_TRUE(fs::exists(dir_ / "home" / "Applications" / "Pelmor Folvo.app" / "Contents" / "Info.plist"));
  EXPECT_EQ(load_installed(dir_ / "home" / "Library" / "Application Support" / "Pelmor").at("pdf"), "2.0.1");
}

TEST_F(InstallWorkerTest, FailuresOfTheDownload) {
  const std::string body = test::pattern_text(300'000);
  server_.route("/ok.exe", test::serve_body(body, "application/octet-stream"));
  server_.route("/missing.exe", test::serve_status(404));
  server_.route("/cut.exe", test::serve_cut_short(300'000, 100'000));
  server_.start();
  const std::string digest = sha256_of(body);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    File file;
    std::string message;
  };
  const std::string mismatch =
      "The download did not match what was published, so it was not installed. Try again.";
  const Case cases[] = {
      {"404", {server_.url("/missing.exe"), 10, digest},
       "The download could not start. Check the internet connection and try again."},
      {"not a url", {"not a url", 10, digest},
       "The download could not start. Check the internet connection and try again."},
      {"cut short", {server_.url("/cut.exe"), 300'000, digest}, "The download stopped part way. Try again."},
      {"other digest", {server_.url("/ok.exe"), 300'000, sha256_of("other")}, mismatch},
      {"digest with a trailing blank", {server_.url("/ok.exe"), 300'000, digest + " "}, mismatch},
      {"upper-case digest", {server_.url("/ok.exe"), 300'000, upper}, "installed 2.0.1"},
      {"size is only the progress total", {server_.url("/ok.exe"), 5, digest}, "installed 2.0.1"},
  };
  for (const auto& c : cases) {
    Seen seen = install(FOLVO, c.file);
    EXPECT_EQ(seen.message(), c.message) << c.name;
    bool matched = c.message.rfind("installed", 0) == 0;
    EXPECT_EQ(seen.installing, matched ? 1 : 0) << c.name << ": Installing only after a match";
    EXPECT_EQ(fs::exists(program(FOLVO)), matched) << c.name;
    if (matched) {
      EXPECT_EQ(seen.totals.back(), c.file.size) << c.name;
    }
    fs::remove_all(dir_ / "local");
  }
  EXPECT_EQ(server_.hits("/missing.exe"), 1u);
}

// What is checked is the file that the install step will copy or run, as it
// lies on disk, not the bytes as they arrived: a change between the writer
// letting go and the check taking hold of the file (the moment it is most
// exposed) is a mismatch, and nothing is installed, run or recorded.
TEST_F(InstallWorkerTest, ADownloadChangedAfterItIsWrittenIsNotInstalled) {
  const std::string program_body = test::pattern_text(300'000);
  const std::string installer = "#!/bin/sh\nmkdir -p \"$LOCALAPPDATA\" && echo ran > \"$LOCALAPPDATA/installer-ran\"\n";
  serve("/folvo.exe", program_body);
  serve("/PostraSetup.exe", installer);
  server_.start();
  const std::string mismatch =
      "The download did not match what was published, so it was not installed. Try again.";
  const auto overwrite_start = [](const fs::path& download) {
    std::FILE* file = std::fopen(download.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fwrite("8 bytes!", 1, 8, file);
    std::fclose(file);
  };
  const auto replace = [this](const fs::path& download) {
    test::write_file(dir_ / "planted", "#!/bin/sh\necho planted\n");
    fs::rename(dir_ / "planted", download);
  };
  const auto remove = [](const fs::path& download) { fs::remove(download); };
  const auto leave = [](const fs::path&) {};
  struct Case {
    const char* name;
    const CatalogEntry& entry;
    const char* path;
    std::function<void(const fs::path&)> change;
    std::string message;
  } cases[] = {
      {"program: 8 bytes written at its start", FOLVO, "/folvo.exe", overwrite_start, mismatch},
      {"installer: 8 bytes written at its start", POSTRA, "/PostraSetup.exe", overwrite_start, mismatch},
      {"installer: another file renamed over it", POSTRA, "/PostraSetup.exe", replace, mismatch},
      {"program: removed", FOLVO, "/folvo.exe", remove, "The download could not be saved."},
      {"program: left alone", FOLVO, "/folvo.exe", leave, "installed 2.0.1"},
      {"installer: left alone", POSTRA, "/PostraSetup.exe", leave, "installed 2.0.1"},
  };
  struct SeamReset {
    ~SeamReset() { InstallWorkerTesting::after_download_written().set({}); }
  } reset;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen_whole;
    InstallWorkerTesting::after_download_written().set([&](const fs::path& download) {
      seen_whole = test::read_file(download);
      c.change(download);
    });
    const Seen seen = install(c.entry, published(c.path));
    EXPECT_TRUE(seen_whole == bodies_.at(c.path)) << "the download is written in full and closed by then";
    EXPECT_EQ(seen.message(), c.message);
    const bool installed = c.message == "installed 2.0.1";
    EXPECT_EQ(seen.installing, installed ? 1 : 0);
    EXPECT_EQ(fs::exists(program(c.entry)), installed && &c.entry == &FOLVO);
    if (fs::exists(program(c.entry))) {
      EXPECT_TRUE(test::read_file(program(c.entry)) == program_body);
    }
    EXPECT_EQ(fs::exists(dir_ / "local" / "installer-ran"), installed && &c.entry == &POSTRA);
    EXPECT_EQ(recorded().count(c.entry.key), installed ? 1u : 0u);
    fs::remove_all(dir_ / "local");
    fs::remove_all(dir_ / "roaming");
  }
}

TEST_F(InstallWorkerTest, AnEmptyBodyIsVerifiedWithoutProgress) {
  serve("/empty.exe", "");
  server_.start();
  File file = published("/empty.exe");
  Seen seen = install(FOLVO, file);
  EXPECT_EQ(seen.message(), "installed 2.0.1");
  EXPECT_TRUE(seen.progress.empty());
  EXPECT_EQ(seen.installing, 1);
  EXPECT_EQ(file.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(InstallWorkerTest, AFileThatCannotBeWrittenFailsAsNotSaved) {
  // A file-size limit makes the write fail part way (SIGXFSZ ignored, so the
  // write reports EFBIG instead of ending the process).
  serve("/big.exe", test::pattern_text(600'000));
  server_.start();
  File file = published("/big.exe");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100'000;
  setrlimit(RLIMIT_FSIZE, &small);
  Seen seen = install(FOLVO, file);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(seen.message(), "The download could not be saved.");
  EXPECT_EQ(seen.installing, 0);
}

TEST_F(InstallWorkerTest, AMissingTemporaryFolderStillEndsWithOneFinished) {
  serve("/ok.exe", "x");
  server_.start();
  File file = published("/ok.exe");
  // The work folder cannot be made inside a temporary folder that is a file.
  test::write_file(dir_ / "tmp-file", "");
  for (const fs::path& tmp : {dir_ / "no-such-folder", dir_ / "tmp-file"}) {
    setenv("TMPDIR", tmp.c_str(), 1);
    auto [sender, receiver] = make_channel<WorkerMsg>();
    download_and_install(InstallJob{sender, file, "1", FOLVO, GuiContext{}, 0, Platform::Windows});
    Seen seen = drain(receiver);
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(seen.message(), "Pelmor Folvo could not be downloaded.") << tmp;
  }
  EXPECT_EQ(server_.hits("/ok.exe"), 0u);
}

TEST_F(InstallWorkerTest, AWorkFolderThatCannotBeMadeNewIsNotUsed) {
  // Someone else's folder at the work folder's place, which this user cannot
  // remove (here: made immutable), must not receive the download.
  serve("/ok.exe", "program");
  server_.start();
  File file = published("/ok.exe");
  const fs::path planted = work_folder(FOLVO);
  test::write_file(planted / "pelmor-folvo.exe", "not the published program");
  if (run_and_wait({"chattr", {"+i", planted.string()}}) != 0) {
    GTEST_SKIP() << "no chattr +i here";
  }
  auto [sender, receiver] = make_channel<WorkerMsg>();
  download_and_install(InstallJob{sender, file, "2.0.1", FOLVO, GuiContext{}, 0, Platform::Windows});
  run_and_wait({"chattr", {"-i", planted.string()}});
  Seen seen = drain(receiver);
  EXPECT_EQ(seen.message(), "Pelmor Folvo could not be downloaded.");
  EXPECT_EQ(server_.hits("/ok.exe"), 0u);
  EXPECT_FALSE(fs::exists(program(FOLVO)));
}

// Without the app's lock the work folder may be another launcher's, in the
// middle of its own attempt: it is left as it is. The lock is beside the
// record, or in the temporary folder when it cannot be had there.
TEST_F(InstallWorkerTest, WithoutTheAppsLockTheWorkFolderIsNotTouched) {
  serve("/ok.exe", "program");
  server_.start();
  const fs::path in_config = config() / "pelmor-launcher-pdf.lock";
  const fs::path in_temp = dir_ / "tmp" / "pelmor-launcher-pdf.lock";
  const struct {
    const char* name;
    std::optional<fs::path> appdata;
    std::vector<fs::path> folders_at_lock;
  } cases[] = {
      {"neither beside the record nor in the temporary folder", dir_ / "roaming", {in_config, in_temp}},
      {"no configuration folder, none in the temporary folder", std::nullopt, {in_temp}},
  };
  const fs::path theirs = work_folder(FOLVO) / "pelmor-folvo.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(theirs, "their download, half done");
    for (const fs::path& folder : c.folders_at_lock) fs::create_directories(folder);
    test::ScopedEnv appdata("APPDATA", c.appdata ? std::optional(c.appdata->string()) : std::nullopt);
    auto [sender, receiver] = make_channel<WorkerMsg>();
    download_and_install(InstallJob{sender, published("/ok.exe"), "2.0.1", FOLVO, GuiContext{}, 0, Platform::Windows});
    Seen seen = drain(receiver);
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(seen.message(), "Pelmor Folvo could not be downloaded.");
    EXPECT_EQ(test::read_file(theirs), "their download, half done");
    for (const fs::path& folder : c.folders_at_lock) fs::remove(folder);
  }
  EXPECT_EQ(server_.hits("/ok.exe"), 0u);
  EXPECT_FALSE(fs::exists(program(FOLVO)));
}

// A configuration folder that cannot be made stops only the record: the
// lock goes beside the work folder and the app is installed.
TEST_F(InstallWorkerTest, AConfigurationFolderThatCannotBeMadeStillInstalls) {
  serve("/ok.exe", "program");
  server_.start();
  test::write_file(dir_ / "a-file", "");
  test::ScopedEnv appdata("APPDATA", (dir_ / "a-file").string());
  auto [sender, receiver] = make_channel<WorkerMsg>();
  download_and_install(InstallJob{sender, published("/ok.exe"), "2.0.1", FOLVO, GuiContext{}, 0, Platform::Windows});
  Seen seen = drain(receiver);
  EXPECT_EQ(seen.message(), "installed 2.0.1");
  EXPECT_TRUE(fs::exists(program(FOLVO)));
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / "pelmor-launcher-pdf.lock"));
  EXPECT_EQ(test::read_file(dir_ / "a-file"), "");
}

// The temporary folder is shared with the computer's other users. What one
// of them leaves at the app lock's name there, a file of theirs that this
// user may not lock, or holds there, neither stops nor holds up an attempt
// of this user's; it is left as it was.
TEST_F(InstallWorkerTest, ALockFileInTheTemporaryFolderHoldsNothingUp) {
  serve("/ok.exe", test::pattern_text(300'000));
  server_.start();
  const fs::path theirs = dir_ / "tmp" / "pelmor-launcher-pdf.lock";
  const struct {
    const char* name;
    uid_t owner;
    bool held;
  } cases[] = {
      {"another user's, mode 0600", 65534, false},  // nobody
      {"held through another descriptor", geteuid(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(theirs, "");
    ASSERT_EQ(chmod(theirs.c_str(), 0600), 0);
    if (chown(theirs.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
      ADD_FAILURE() << "the file cannot be given to uid " << c.owner << " here (the tests run as root)";
      continue;
    }
    const int other = open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (c.held) {
      ASSERT_EQ(flock(other, LOCK_EX), 0);
    }

    auto [sender, receiver] = make_channel<WorkerMsg>();
    std::atomic<bool> ended{false};
    std::thread attempt([&, sender = sender] {
      download_and_install(InstallJob{sender, published("/ok.exe"), "2.0.1", FOLVO, GuiContext{}, 0, Platform::Windows});
      ended = true;
    });
    const bool in_time = test::eventually(std::chrono::seconds(20), [&] { return ended.load(); });
    close(other);  // lets an attempt that waits for it go on, so that it can be joined
    attempt.join();
    EXPECT_TRUE(in_time) << "the attempt waited for the lock in the temporary folder";
    EXPECT_EQ(drain(receiver).message(), "installed 2.0.1");
    EXPECT_EQ(recorded(), (InstalledVersions{{"pdf", "2.0.1"}}));

    struct stat st {};
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(test::names_in(dir_ / "tmp"), std::vector<std::string>{"pelmor-launcher-pdf.lock"});
    fs::remove(theirs);
    fs::remove_all(dir_ / "roaming");
  }
}

TEST_F(InstallWorkerTest, AGoneWindowChangesNothingElse) {
  serve("/ok.exe", test::pattern_text(300'000));
  server_.start();
  File file = published("/ok.exe");
  auto [sender, receiver] = make_channel<WorkerMsg>();
  { auto gone = std::move(receiver); }
  auto repaints = std::make_shared<test::RecordingRepaintTarget>();
  download_and_install(InstallJob{sender, file, "2.0.1", FOLVO, GuiContext(repaints), 0, Platform::Windows});
  EXPECT_TRUE(fs::exists(program(FOLVO)));
  EXPECT_EQ(recorded().at("pdf"), "2.0.1");
  EXPECT_FALSE(fs::exists(work_folder(FOLVO)));
  EXPECT_EQ(repaints->immediate_count(), 4u) << "two Progress, Installing, Finished";
}

// Stands in for the window: applies the messages when a repaint is asked
// for, and then looks at the disk as the window's search for installed apps
// would.
class DiskCheckingWindow : public RepaintTarget {
 public:
  DiskCheckingWindow(MsgReceiver receiver, fs::path work_folder, fs::path config)
      : receiver_(std::move(receiver)), work_folder_(std::move(work_folder)), config_(std::move(config)) {}

  void request_repaint() override {
    std::optional<WorkerMsg> msg;
    while (receiver_.try_recv(msg) == RecvStatus::Message) {
      if (std::holds_alternative<WorkerMsg::Finished>(msg->value)) {
        finished_seen = true;
        folder_at_finished = fs::exists(work_folder_);
        recorded_at_finished = load_installed(config_);
      }
    }
  }
  void request_repaint_after(std::chrono::nanoseconds) override {}

  bool finished_seen = false;
  bool folder_at_finished = true;
  InstalledVersions recorded_at_finished;

 private:
  MsgReceiver receiver_;
  fs::path work_folder_, config_;
};

// By the time the window learns an attempt has finished, the record says so
// and the work folder is gone, whatever the outcome.
TEST_F(InstallWorkerTest, RecordAndCleanUpComeBeforeFinished) {
  serve("/ok.exe", test::pattern_text(300'000));
  server_.start();
  const File good = published("/ok.exe");
  File mismatched = good;
  mismatched.sha256 = sha256_of("other");
  struct Case {
    const char* name;
    File file;
    InstalledVersions recorded;
  } cases[] = {{"installed", good, {{"pdf", "2.0.1"}}}, {"mismatch", mismatched, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "roaming");
    auto [sender, receiver] = make_channel<WorkerMsg>();
    auto window = std::make_shared<DiskCheckingWindow>(std::move(receiver), work_folder(FOLVO),
                                                       dir_ / "roaming" / "Pelmor");
    download_and_install(InstallJob{sender, c.file, "2.0.1", FOLVO, GuiContext(window), 0, Platform::Windows});
    ASSERT_TRUE(window->finished_seen);
    EXPECT_FALSE(window->folder_at_finished);
    EXPECT_EQ(window->recorded_at_finished, c.recorded);
  }
}

// A record that cannot be read gives way to one holding the new entry alone.
TEST_F(InstallWorkerTest, ACorruptRecordIsReplacedByTheNewEntry) {
  serve("/ok.exe", "program");
  server_.start();
  const fs::path record = dir_ / "roaming" / "Pelmor" / "installed.json";
  const std::string corrupt[] = {R"({"word":"1.0")", "not json", R"(["word","1.0"])", R"({"word":1,"mail":"3.1"})",
                                 "\xEF\xBB\xBF{\"word\":\"1.0\"}", "{\"word\":\"\xFF\"}"};
  for (const std::string& text : corrupt) {
    SCOPED_TRACE(text);
    test::write_file(record, text);
    EXPECT_EQ(install(FOLVO, published("/ok.exe")).message(), "installed 2.0.1");
    EXPECT_EQ(test::read_file(record), "{\n  \"pdf\": \"2.0.1\"\n}");
  }
}

// With the time-outs lowered the test ends soon; what is tested is that an
// attempt against a server that goes quiet ends at all, with its message.
TEST_F(InstallWorkerTest, AServerThatGoesQuietEndsTheAttempt) {
  test::Silence silence;
  server_.route("/stalls.exe", silence.after(1'000'000, 1000));
  server_.start();
  test::SilentPort silent;
  http_.connect_timeout = std::chrono::seconds(1);
  http_.stall_timeout = std::chrono::seconds(1);
  const struct {
    const char* name;
    std::string url;
    const char* message;
  } cases[] = {
      {"stalls part way", server_.url("/stalls.exe"), "The download stopped part way. Try again."},
      {"never answers", "http://127.0.0.1:" + std::to_string(silent.port()) + "/app.exe",
       "The download could not start. Check the internet connection and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(install(FOLVO, File{c.url, 1'000'000, sha256_of("")}).message(), c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(program(FOLVO)));
  }
}

TEST_F(InstallWorkerTest, WithoutAConfigurationFolderTheInstallIsNotRecorded) {
  serve("/ok.exe", "program");
  server_.start();
  File file = published("/ok.exe");
  unsetenv("APPDATA");
  EXPECT_EQ(install(FOLVO, file).message(), "installed 2.0.1");
  EXPECT_TRUE(fs::exists(program(FOLVO)));
  EXPECT_FALSE(fs::exists(dir_ / "roaming"));
  // The app's lock has nowhere else to go.
  EXPECT_EQ(test::names_in(dir_ / "tmp"), std::vector<std::string>{"pelmor-launcher-pdf.lock"});
}

TEST_F(InstallWorkerTest, TwoInstallsAtOnceAreBothRecorded) {
  serve("/folvo.exe", test::pattern_text(200'000));
  serve("/scrivo.exe", test::pattern_text(150'000));
  server_.start();
  File folvo = published("/folvo.exe");
  File scrivo = published("/scrivo.exe");
  for (int round = 0; round < 25; ++round) {
    fs::remove_all(dir_ / "roaming");
    std::string version = "1." + std::to_string(round);
    auto [sender, receiver] = make_channel<WorkerMsg>();
    std::thread a(install_thread_main, InstallJob{sender, folvo, version, FOLVO, GuiContext{}, 1, Platform::Windows});
    std::thread b(install_thread_main, InstallJob{sender, scrivo, version, SCRIVO, GuiContext{}, 0, Platform::Windows});
    a.join();
    b.join();
    EXPECT_EQ(recorded(), (InstalledVersions{{"pdf", version}, {"word", version}})) << "round " << round;
  }
}

TEST_F(InstallWorkerTest, AProgressGoesOutWithoutWaitingForTheNextRead) {
  // The server sends a first part, pauses longer than a read waits to fill
  // its buffer, adds a little, and then holds the rest back: the first
  // Progress must come while the body is held, long before a second buffer's
  // worth could have been sent.
  const std::string body = test::pattern_text(600'000);
  std::jthread attempt;
  ReleasedBody paced(body);  // goes first, letting the attempt end
  auto [sender, receiver] = make_channel<WorkerMsg>();
  attempt = start_held_attempt(paced, sender);

  auto first = next_message(receiver);
  ASSERT_TRUE(first) << "no Progress while the rest of the body was held";
  auto* progress = std::get_if<WorkerMsg::Progress>(&first->value);
  ASSERT_NE(progress, nullptr);
  EXPECT_GE(progress->done, 100'000u);
  EXPECT_LE(progress->done, paced.sent());
  EXPECT_LE(paced.sent(), 101'000u);
  EXPECT_EQ(progress->total, body.size());

  paced.release_all();
  attempt.join();
  Seen rest = drain(receiver);
  EXPECT_EQ(rest.message(), "installed 2.0.1");
  EXPECT_EQ(rest.progress.back(), body.size());
  EXPECT_EQ(test::read_file(program(FOLVO)), body);
}

TEST_F(InstallWorkerTest, AProgramStartedDuringADownloadHoldsOnlyTheStandardStreams) {
  // While a download holds its file and its connection open, a program
  // started through either way of the process layer gets neither (nor any
  // other descriptor of this process): it holds 0, 1 and 2 only.
  const std::string body = test::pattern_text(600'000);
  std::jthread attempt;
  ReleasedBody held(body);  // goes first, letting the attempt end
  auto [sender, receiver] = make_channel<WorkerMsg>();
  attempt = start_held_attempt(held, sender);
  ASSERT_TRUE(next_message(receiver)) << "the download did not get under way";

  // The child says who it is, then becomes `sleep`, which opens nothing.
  for (bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "run_and_wait" : "start_detached");
    const fs::path pid_file = dir_ / (wait ? "waited.pid" : "detached.pid");
    const Command child{"sh", {"-c", "echo $$ > \"$1\"; exec sleep 30", "sh", pid_file.string()}};
    std::jthread waiter;
    if (wait) {
      waiter = std::jthread([child] { run_and_wait(child); });
    } else {
      ASSERT_TRUE(start_detached(child));
    }
    pid_t pid = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::error_code ec;
      if (const auto size = fs::file_size(pid_file, ec); pid == 0 && !ec && size > 1) {
        pid = std::stoi(test::read_file(pid_file));
      }
      if (pid != 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == "sleep") break;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the child did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Right after the exec the dynamic loader briefly holds the libraries it
    // maps; an inherited descriptor, unlike those, never goes away.
    std::vector<std::string> fds = open_descriptors(pid);
    for (const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         fds.size() != 3 && std::chrono::steady_clock::now() < settled;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fds = open_descriptors(pid);
    }
    kill(pid, SIGKILL);
    ASSERT_EQ(fds.size(), 3u) << ::testing::PrintToString(fds);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fds[static_cast<std::size_t>(i)].substr(0, 5), std::to_string(i) + " -> ");
  }

  held.release_all();
  attempt.join();
  EXPECT_EQ(drain(receiver).message(), "installed 2.0.1");
}

TEST_F(InstallWorkerTest, HttpsDownloadWithATrustedCertificateInstalls) {
  TestServer secure(TestServer::Scheme::HttpsSelfSigned);
  const std::string body = test::pattern_text(300'000);
  secure.route("/folvo.exe", test::serve_body(body, "application/octet-stream"));
  secure.start();
  http_.root_certificates_pem = secure.certificate_pem();
  EXPECT_EQ(install(FOLVO, File{secure.url("/folvo.exe"), body.size(), sha256_of(body)}).message(),
            "installed 2.0.1");
  EXPECT_EQ(test::read_file(program(FOLVO)), body);
}

TEST(DownloadFileName, IsOneSafePathComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/dl/Setup%20App.exe", "Setup App.exe"},
      {"https://h/dl/a%2520b", "a%2520b"},  // only %20 is decoded
      {"https://h/dl/a%3Fb.exe", "a%3Fb.exe"},
      {"https://h/dl/app.exe?sig=1#x", "app.exe?sig=1#x"},
      {"https://h/dl/", "download"},
      {"https://h/dl/..", "download"},
      {"https://h/dl/.", "download"},
      {"https://h/dl/a\\b.exe", "download"},
      {"https://h/dl/c:x.exe", "download"},
      {"plain.exe", "plain.exe"},
      {"", "download"},
      {"https://h/%20", " "},
      {"https://h/dl/unpacked", "download"},  // the archive's unpack folder
      {"https://h/dl/unpacked.tar.gz", "unpacked.tar.gz"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(download_file_name(url), name) << url;
}

}  // namespace
}  // namespace pelmor
