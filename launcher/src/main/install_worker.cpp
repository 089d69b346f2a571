#include "main/install_worker.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "install/config.h"
#include "install/install_build.h"
#include "install/installed.h"
#include "platform/file_lock.h"
#include "platform/file_moves.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/path_text.h"
#include "platform/sha256.h"

namespace pelmor {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_SIZE = 262'144;

using Outcome = std::variant<InstalledVersion, UserMessage>;

// The download's file: closed when it goes out of scope, so every way out of
// an attempt closes it before the work folder is removed.
class OutputFile {
 public:
  bool open(const fs::path& path) {
    file_ = open_file(path, OpenMode::Write);
    if (!file_) return false;
    // The reads are large already; a second buffer would only copy them.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
  }
  // All of `bytes`, or false when a write fails or makes no progress.
  bool write_all(const std::byte* bytes, std::size_t size) {
    while (size > 0) {
      std::size_t n = std::fwrite(bytes, 1, size, file_);
      if (n == 0) return false;
      bytes += n;
      size -= n;
    }
    return true;
  }
  bool close() {
    if (!file_) return true;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }
  ~OutputFile() { close(); }

 private:
  std::FILE* file_ = nullptr;
};

// Runs one job at a time on a thread of its own; wait() returns once the
// job has finished, and says whether it ended without throwing. The download
// hands the file write to one of these, so that the network is read while a
// chunk is written. Going out of scope lets a job that has begun run to its
// end.
class Background {
 public:
  Background() : thread_([this] { run(); }) {}
  ~Background() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  void start(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(job);
      failed_ = false;
    }
    wake_.notify_all();
  }
  // May be called from any thread, by several at once.
  bool wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !job_; });
    return !failed_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || job_; });
      if (stop_) return;
      lock.unlock();
      bool failed = false;
      try {
        job_();  // start() is not called again before wait() has returned
      } catch (...) {
        // Out of memory, say: the attempt ends with its message, not the
        // launcher with std::terminate.
        failed = true;
      }
      lock.lock();
      job_ = nullptr;
      failed_ = failed;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void()> job_;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

bool same_digest(std::string_view computed, std::string_view published) {
  if (computed.size() != published.size()) return false;
  for (std::size_t i = 0; i < computed.size(); ++i) {
    char a = computed[i], b = published[i];
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

void send(InstallJob& job, WorkerMsg message) {
  // A window that has gone drops the message; the attempt goes on regardless.
  job.sender.send(std::move(message));
  job.context.request_repaint();
}

// The download, open for reading from before its digest is taken until the
// install step has copied or run it. On Windows nobody may write, rename or
// delete it meanwhile; on POSIX systems the private work folder keeps others
// out.
using HeldFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The digest of everything in `file` from where it stands, as hex text, read
// through `buffer`; none when a read fails.
std::optional<std::string> digest_of(std::FILE* file, std::span<std::byte> buffer) {
  Sha256 digest;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    digest.update(buffer.first(n));
    if (n == buffer.size()) continue;
    if (std::ferror(file)) return std::nullopt;
    return digest.hex_digest();
  }
}

// Steps 3 to 8: the request, the body streamed to `download`, and the
// comparison. The digest is taken from the file as it is held afterwards,
// never from the bytes as they arrived: whatever may have touched the file
// between its writing and the hold, what is checked is what is installed.
// The writer is closed and the response released when it returns.
std::variant<HeldFile, UserMessage> download_verified(InstallJob& job, const HttpOptions& http,
                                                      const fs::path& download) {
  const UserMessage not_saved{"The download could not be saved."};
  const UserMessage could_not_download{job.entry.name + " could not be downloaded."};
  std::optional<HttpResponse> response;
  {
    auto got = http_get(job.file.url, http);
    if (std::holds_alternative<RequestFailed>(got)) {
      return UserMessage{"The download could not start. Check the internet connection and try again."};
    }
    response.emplace(std::get<HttpResponse>(std::move(got)));
  }

  OutputFile out;
  if (!out.open(download)) return not_saved;

  // Two buffers of READ_SIZE: while one chunk is written, the next is read
  // into the other. Every read still takes at most READ_SIZE. Everything the
  // helper touches is declared before it, so that any way out of here, an
  // exception included, first lets the chunk in hand finish.
  std::vector<std::byte> buffers[2] = {std::vector<std::byte>(READ_SIZE), std::vector<std::byte>(READ_SIZE)};
  bool in_flight = false;
  bool written = true;
  std::uint64_t done = 0;  // only the helper changes it while a chunk is in flight
  Background writing;
  // Waits for the chunk in flight; its message when that failed.
  auto settle = [&]() -> std::optional<UserMessage> {
    if (!in_flight) return std::nullopt;
    in_flight = false;
    const bool finished = writing.wait();
    if (!written) return not_saved;
    if (!finished) return could_not_download;
    return std::nullopt;
  };
  int current = 0;
  for (;;) {
    auto read = response->read(buffers[current]);
    if (auto failed = settle()) return *failed;
    if (std::holds_alternative<ReadFailed>(read)) {
      return UserMessage{"The download stopped part way. Try again."};
    }
    std::size_t n = std::get<std::size_t>(read);
    if (n == 0) break;
    std::span<const std::byte> chunk(buffers[current].data(), n);
    // The chunk's Progress goes out as soon as it is written, while this
    // thread already waits for the next read.
    std::function<void()> write_job = [&, chunk] {
      written = out.write_all(chunk.data(), chunk.size());
      if (!written) return;
      done += chunk.size();
      send(job, WorkerMsg{WorkerMsg::Progress{job.index, done, job.file.size}});
    };
    in_flight = true;
    writing.start(std::move(write_job));
    current = 1 - current;
  }
  response.reset();
  if (!out.close()) return not_saved;

  InstallWorkerTesting::after_download_written().run(download);
  HeldFile held(open_file(download, OpenMode::ReadHeld), std::fclose);
  if (!held) return not_saved;
  // The reads are large already; a second buffer would only copy them.
  std::setvbuf(held.get(), nullptr, _IONBF, 0);
  const std::optional<std::string> digest = digest_of(held.get(), buffers[0]);
  if (!digest) return not_saved;
  if (!same_digest(*digest, job.file.sha256)) {
    held.reset();
    std::error_code ec;
    fs::remove(download, ec);
    return UserMessage{
        "The download did not match what was published, so it was not installed. Try again."};
  }
  return held;
}

// Steps up to the install itself. Every handle it opens is closed when it
// returns.
Outcome download_verify_install(InstallJob& job, const HttpOptions& http, const fs::path& work_folder) {
  remove_tree(work_folder);
  std::error_code ec;
  // The folder must be new and the user's own from the first moment: one
  // left in a shared temporary folder by someone else, or opened to others
  // for an instant, could have the verified download swapped before it is
  // installed.
  fs::create_directories(work_folder.parent_path(), ec);
  // Held until the install step has ended, so that nobody can move it aside
  // or put one of their own at its name while the download is written,
  // checked and installed from it.
  const std::optional<HeldFolder> held_folder = create_private_folder(work_folder);
  if (!held_folder) return UserMessage{job.entry.name + " could not be downloaded."};

  const fs::path download = work_folder / path_from_utf8(download_file_name(job.file.url));
  auto verified = download_verified(job, http, download);
  if (auto* failed = std::get_if<UserMessage>(&verified)) return std::move(*failed);
  // Held through the install step, which copies the file or runs it: both
  // only read it, as the hold allows.
  const HeldFile held = std::move(std::get<HeldFile>(verified));
  send(job, WorkerMsg{WorkerMsg::Installing{job.index}});

  auto installed = install_build(job.entry, job.platform, download, work_folder);
  if (auto* message = std::get_if<UserMessage>(&installed)) return std::move(*message);
  return InstalledVersion{job.version};
}

}  // namespace

std::string download_file_name(std::string_view url) {
  auto slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string name;
  for (std::size_t i = 0; i < last.size();) {
    if (last.compare(i, 3, "%20") == 0) {
      name += ' ';
      i += 3;
    } else {
      name += last[i++];
    }
  }
  // Only ever one path component inside the work folder, and never the
  // name of the folder that the archive is unpacked into beside it.
  if (name == "unpacked" || !is_usable_file_name(name)) return "download";
  return name;
}

void download_and_install(InstallJob job, const HttpOptions& http) {
  std::optional<Outcome> outcome;
  std::optional<fs::path> work_folder;
  // The app's work folder is this attempt's alone, also against another
  // launcher process of this user (two windows): an attempt there for the
  // same app goes first, and this one waits for its turn. Held until the
  // folder has gone.
  std::optional<FileLock> work_folder_lock;
  try {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    const std::string name = "pelmor-launcher-" + job.entry.key;
    if (!ec && !temp.empty()) {
      // The lock file lives beside the record, in a folder of this user's
      // alone: in a temporary folder that other users share, any of them
      // could hold it for as long as they liked, or leave a file at its
      // name that this user may not lock. Only where there is no
      // configuration folder, or it cannot be made (an install then goes
      // ahead unrecorded), does it go beside the work folder; every
      // launcher of this user meets the same folder and so the same lock.
      const fs::path lock_name = path_from_utf8(name + ".lock");
      if (auto config = config_dir(job.platform)) {
        fs::create_directories(*config, ec);
        work_folder_lock = lock_file(*config / lock_name);
      }
      if (!work_folder_lock) work_folder_lock = lock_file(temp / lock_name);
    }
    if (!work_folder_lock) {
      // No system temporary folder, or no lock to keep this user's other
      // launchers out of the work folder (which may then be in the middle
      // of their attempt): the nearest failure is a work folder that cannot
      // be made.
      outcome = UserMessage{job.entry.name + " could not be downloaded."};
    } else {
      work_folder = temp / path_from_utf8(name);
      outcome = download_verify_install(job, http, *work_folder);
    }
  } catch (...) {
    // Out of memory or threads: the attempt still ends with its one message
    // instead of taking the whole launcher down.
  }

  try {
    if (outcome && std::holds_alternative<InstalledVersion>(*outcome)) {
      if (auto folder = config_dir(job.platform)) record_installed(*folder, job.entry.key, job.version);
    }
  } catch (...) {
    // The record is only a convenience; the install itself stands.
  }
  try {
    if (work_folder) remove_tree(*work_folder);
  } catch (...) {
    // Left behind, it is removed by the next attempt for this app.
  }
  work_folder_lock.reset();
  try {
    if (!outcome) outcome = UserMessage{job.entry.name + " could not be downloaded."};
    send(job, WorkerMsg{WorkerMsg::Finished{job.index, std::move(*outcome)}});
  } catch (...) {
    // Not even the last message could be made: nothing is left to tell.
  }
}

void install_thread_main(InstallJob job) { download_and_install(std::move(job)); }

PathSeam& InstallWorkerTesting::after_download_written() {
  static PathSeam seam;
  return seam;
}

}  // namespace pelmor
