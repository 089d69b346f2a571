// A stand-in for the maker's releases server on 127.0.0.1, for trying the
// launcher out and for the end-to-end tests: a feed with the three catalogue
// apps and a newer launcher, and real downloads that the launcher's install
// steps put in place and its Open button starts: small shell scripts for the
// Linux build, or real Windows programs (windows_apps.h) for the Windows one.
//
// Every app is published at FIRST_VERSION until one of its downloads has been
// served in full; from then on it is published at NEXT_VERSION, so that the
// next check offers an update.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "windows_apps.h"

namespace pelmor::sample {

inline constexpr const char* FIRST_VERSION = "1.0.0";
inline constexpr const char* NEXT_VERSION = "1.1.0";
// One above the launcher's own version, so that the window announces it.
inline constexpr const char* LAUNCHER_RELEASE = "0.1.31";
inline constexpr const char* FEED_PATH = "/api/desktop/releases";

struct SampleApp {
  std::string key;   // key in the feed
  std::string name;  // display name, as the launcher's catalogue has it
  std::string id;    // program identifier: the program file is "<id>.exe"
  bool installer;    // the download is an installer run with "/S"
};

// "word", "pdf" and "mail", in the launcher's catalogue order.
const std::vector<SampleApp>& sample_apps();

// `text` as one word for sh, in single quotes.
std::string shell_quote(const std::string& text);

// The program that stands for an app: when started, it appends the line
// "opened <name> <version>" to `log`.
std::string program_script(const SampleApp& app, const std::string& version,
                           const std::filesystem::path& log);

// An installer that, run with the one argument "/S", writes program_script
// to "$LOCALAPPDATA/<name>/<id>.exe" and makes it executable.
std::string installer_script(const SampleApp& app, const std::string& version,
                             const std::filesystem::path& log);

// One file that the server offers for download.
struct Download {
  std::string key;
  std::string version;
  std::string path;  // URL path on the server
  std::string body;
  std::string sha256;
};

// Shell scripts: program_script or installer_script for each app at
// FIRST_VERSION and NEXT_VERSION, noting starts in `log`.
std::vector<Download> script_downloads(const std::filesystem::path& log);

// Windows programs: for each app at FIRST_VERSION and NEXT_VERSION, a copy of
// the program (or, for an installer app, the installer) stamped with the
// app's name, id and version.
std::variant<std::vector<Download>, StampError> windows_downloads(const WindowsBuilds& builds);

class SampleFeed {
 public:
  // `root` holds opened.log, where the sample scripts note that they ran;
  // it is made absolute here, as the programs run from other folders.
  explicit SampleFeed(const std::filesystem::path& root);
  // Serves `downloads` (one per app and version) instead of the scripts.
  SampleFeed(const std::filesystem::path& root, std::vector<Download> downloads);
  ~SampleFeed();
  SampleFeed(const SampleFeed&) = delete;
  SampleFeed& operator=(const SampleFeed&) = delete;

  // Binds to 127.0.0.1 on `port` (0: a free port) and serves on a thread of
  // its own. The port bound, or none when binding failed.
  std::optional<int> start(int port);
  // Stops serving and waits for the server's thread.
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  std::string feed_url() const { return url(FEED_PATH); }
  std::filesystem::path log_path() const { return root_ / "opened.log"; }

  // The feed as it is served right now.
  std::string feed_json() const;
  std::string published_version(const std::string& key) const;
  // The file behind `key` at `version`.
  const Download& download(const std::string& key, const std::string& version) const;

  // While set, the downloads of `key` are served with their last byte
  // changed and the feed goes on publishing the true digest, as a download
  // spoilt on its way would arrive. Served in full, such a download does not
  // move the app on to NEXT_VERSION.
  void tamper(const std::string& key, bool tampered);
  // While set, the feed does not list `key` at all.
  void leave_out(const std::string& key, bool left_out);

  // Where each request goes, one line per request, to standard error.
  void log_requests();

 private:
  void served_in_full(const Download& download);
  bool wait_until_running() const;

  std::filesystem::path root_;
  std::vector<Download> downloads_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> listening_ended_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> published_;
  std::set<std::string> tampered_;
  std::set<std::string> left_out_;
};

}  // namespace pelmor::sample
