/*
 * Builds the sample apps' downloads (shell scripts or stamped Windows builds), each with the
 * SHA-256 of its body, and serves them with a JSON feed from a local HTTP server on its own
 * thread. The feed first publishes FIRST_VERSION for every app; once an untampered download has
 * been served to its last byte, that app's published version becomes NEXT_VERSION. Tampering
 * changes the served bytes and leaving out drops an app from the feed. Handlers run on server
 * threads, so published_, tampered_ and left_out_ are read and changed only under mutex_. The
 * destructor calls stop, so a started server is always joined.
 */
#include "sample_feed.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/sha256.h"

namespace pelmor::sample {

namespace fs = std::filesystem;

const std::vector<SampleApp>& sample_apps() {
  static const std::vector<SampleApp> apps = {
      {"word", "Pelmor Scrivo", "pelmor-scrivo", false},
      {"pdf", "Pelmor Folvo", "pelmor-folvo", false},
      {"mail", "Pelmor Postra", "pelmor-postraweb", true},
  };
  return apps;
}

// Closes the quote, adds an escaped quote and reopens, since a single-quoted shell string cannot
// hold a quote: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string program_script(const SampleApp& app, const std::string& version, const fs::path& log) {
  const std::string line = "opened " + app.name + " " + version;
  return "#!/bin/sh\n"
         "# " + app.name + " " + version + " from the sample feed: it only notes that it was opened.\n"
         "echo " + shell_quote(line) + " >> " + shell_quote(log.string()) + "\n";
}

// The program is written through a heredoc with a quoted delimiter, so the shell copies its text
// without expanding $ or quotes. The script refuses anything but exactly one /S argument and needs
// LOCALAPPDATA set.
std::string installer_script(const SampleApp& app, const std::string& version, const fs::path& log) {
  const std::string program = app.id + ".exe";
  return "#!/bin/sh\n"
         "# Installer of " + app.name + " " + version + " from the sample feed. Run with /S it puts\n"
         "# the program into \"$LOCALAPPDATA/" + app.name + "\", as the real installer does.\n"
         "set -e\n"
         "if [ \"$#\" -ne 1 ] || [ \"$1\" != /S ]; then\n"
         "  echo \"usage: $0 /S\" >&2\n"
         "  exit 2\n"
         "fi\n"
         "if [ -z \"${LOCALAPPDATA:-}\" ]; then\n"
         "  echo \"LOCALAPPDATA is not set\" >&2\n"
         "  exit 1\n"
         "fi\n"
         "dir=\"$LOCALAPPDATA\"/" + shell_quote(app.name) + "\n"
         "mkdir -p \"$dir\"\n"
         "cat > \"$dir\"/" + shell_quote(program) + " <<'PELMOR_PROGRAM'\n" +
         program_script(app, version, log) +
         "PELMOR_PROGRAM\n"
         "chmod +x \"$dir\"/" + shell_quote(program) + "\n";
}

namespace {

std::string sha256_hex(const std::string& body) {
  Sha256 digest;
  digest.update(std::as_bytes(std::span(body)));
  return digest.hex_digest();
}

Download make_download(const SampleApp& app, const std::string& version, std::string body) {
  Download d;
  d.key = app.key;
  d.version = version;
  // For example the mail app, an installer, gets
  // /downloads/mail/<version>/pelmor-postraweb-setup.exe; the others end in .exe.
  d.path = "/downloads/" + app.key + "/" + version + "/" + app.id + (app.installer ? "-setup.exe" : ".exe");
  d.body = std::move(body);
  // The digest is of the stored body; a tampered response is altered after this, so it no longer
  // matches.
  d.sha256 = sha256_hex(d.body);
  return d;
}

fs::path absolute_or_as_given(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // If the path cannot be made absolute, it is used as given.
  return ec ? path : absolute;
}

}  // namespace

std::vector<Download> script_downloads(const fs::path& log) {
  std::vector<Download> downloads;
  for (const SampleApp& app : sample_apps()) {
    // Two downloads per app, six in all; the feed needs both versions of every app to exist, or
    // download throws.
    for (const char* version : {FIRST_VERSION, NEXT_VERSION}) {
      downloads.push_back(make_download(
          app, version, app.installer ? installer_script(app, version, log) : program_script(app, version, log)));
    }
  }
  return downloads;
}

std::variant<std::vector<Download>, StampError> windows_downloads(const WindowsBuilds& builds) {
  std::vector<Download> downloads;
  for (const SampleApp& app : sample_apps()) {
    for (const char* version : {FIRST_VERSION, NEXT_VERSION}) {
      auto body = stamped(app.installer ? builds.installer : builds.program, Stamp{app.name, app.id, version});
      // The first stamp that fails ends the whole build, and the downloads made so far are
      // dropped.
      if (auto* error = std::get_if<StampError>(&body)) return *error;
      downloads.push_back(make_download(app, version, std::move(std::get<std::string>(body))));
    }
  }
  return downloads;
}

SampleFeed::SampleFeed(const fs::path& root)
    : SampleFeed(root, script_downloads(absolute_or_as_given(root) / "opened.log")) {}

SampleFeed::SampleFeed(const fs::path& root, std::vector<Download> downloads)
    : root_(absolute_or_as_given(root)), downloads_(std::move(downloads)) {
  for (const SampleApp& app : sample_apps()) published_[app.key] = FIRST_VERSION;

  server_ = std::make_unique<httplib::Server>();
  server_->Get(FEED_PATH, [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed_json(), "application/json");
  });
  for (const Download& d : downloads_) {
    // Handlers keep this address, so downloads_ must not grow or shrink once they are registered.
    const Download* download = &d;
    server_->Get(d.path, [this, download](const httplib::Request&, httplib::Response& res) {
      bool tampered = false;
      {
        std::lock_guard lock(mutex_);
        tampered = tampered_.count(download->key) != 0;
      }
      // Each request gets its own copy, so tampering never changes the stored body; the shared
      // pointer keeps it alive across provider calls.
      auto body = std::make_shared<std::string>(download->body);
      // Flipping the low bit of the last byte keeps the size that the feed announces but breaks
      // the digest; an empty body is served unchanged.
      if (tampered && !body->empty()) body->back() = static_cast<char>(body->back() ^ 0x01);
      res.set_content_provider(
          body->size(), "application/octet-stream",
          [this, download, body, tampered](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Published before the last bytes go out: a client that asks for
            // the feed as soon as its download ends must already see it.
            if (offset + length == body->size() && !tampered) served_in_full(*download);
            if (!sink.write(body->data() + offset, length)) return false;
            return true;
          });
    });
  }
}

SampleFeed::~SampleFeed() { stop(); }

std::optional<int> SampleFeed::start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    // bind_to_port reports only success, so failure is marked with -1 and caught below.
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) return std::nullopt;
  listening_ended_ = false;
  // listening_ended_ is set when the loop returns, so waiters stop polling if listening failed or
  // ended.
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listening_ended_ = true;
  });
  if (!wait_until_running()) {
    stop();
    return std::nullopt;
  }
  return port_;
}

bool SampleFeed::wait_until_running() const {
  // Polls each millisecond for at most ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (listening_ended_ || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void SampleFeed::stop() {
  // Not started, or already joined: nothing to do, which makes a second call from the destructor
  // harmless.
  if (!thread_.joinable()) return;
  // The server ignores stop() until its accept loop runs.
  while (!server_->is_running() && !listening_ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
  thread_.join();
}

std::string SampleFeed::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SampleFeed::feed_json() const {
  std::ostringstream json;
  json << "{\n  \"apps\": {\n";
  for (const SampleApp& app : sample_apps()) {
    {
      std::lock_guard lock(mutex_);
      // A left-out app is skipped entirely; each app entry ends with a comma, and the launcher
      // entry always follows last.
      if (left_out_.count(app.key) != 0) continue;
    }
    const Download& d = download(app.key, published_version(app.key));
    json << "    \"" << app.key << "\": {\n"
         << "      \"version\": \"" << d.version << "\",\n"
         << "      \"windows\": {\n"
         << "        \"install\": {\n"
         << "          \"url\": \"" << url(d.path) << "\",\n"
         << "          \"size\": " << d.body.size() << ",\n"
         << "          \"sha256\": \"" << d.sha256 << "\"\n"
         << "        }\n"
         << "      }\n"
         << "    },\n";
  }
  json << "    \"launcher\": { \"version\": \"" << LAUNCHER_RELEASE << "\" }\n  }\n}\n";
  return json.str();
}

std::string SampleFeed::published_version(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = published_.find(key);
  // An unknown key gives an empty version, which no download has, so download throws for it.
  return it == published_.end() ? std::string() : it->second;
}

const Download& SampleFeed::download(const std::string& key, const std::string& version) const {
  for (const Download& d : downloads_) {
    if (d.key == key && d.version == version) return d;
  }
  // Reached when the downloads lack that key and version.
  throw std::out_of_range("the sample feed has no " + key + " " + version);
}

void SampleFeed::log_requests() {
  server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::cerr << req.method << " " << req.path << " " << res.status << std::endl;
  });
}

void SampleFeed::tamper(const std::string& key, bool tampered) {
  std::lock_guard lock(mutex_);
  if (tampered) {
    tampered_.insert(key);
  } else {
    tampered_.erase(key);
  }
}

void SampleFeed::leave_out(const std::string& key, bool left_out) {
  std::lock_guard lock(mutex_);
  if (left_out) {
    left_out_.insert(key);
  } else {
    left_out_.erase(key);
  }
}

void SampleFeed::served_in_full(const Download& download) {
  std::lock_guard lock(mutex_);
  // The change is one way: nothing shown sets an app back to FIRST_VERSION.
  published_[download.key] = NEXT_VERSION;
}

}  // namespace pelmor::sample
