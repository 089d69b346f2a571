// Download throughput and memory: download_and_install fetching a 1 GiB file
// from nginx on 127.0.0.1, timed against `curl -o` alone (transfer and write,
// no hashing) and `curl -o && sha256sum` in the same run.
//
//   download_bench [size_in_MiB]      (default 1024)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "install/worker_msg.h"
#include "main/install_worker.h"
#include "platform/http_client.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;
using pelmor::bench::Clock;
using pelmor::bench::run_shell;
using pelmor::bench::seconds_since;

namespace {

// VmHWM is the peak resident set in kB; atol skips the spaces after the label and stops at " kB",
// and -1 means the line was not found.
long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  pelmor::http_global_init();
  // With no argument 1024 MiB; for example 64 gives 67,108,864 bytes and mb = 67.1.
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t size = mib * 1024 * 1024;
  // Throughput is printed in decimal megabytes, so 1024 MiB counts as 1073.7 MB.
  const double mb = static_cast<double>(size) / 1e6;

  std::error_code ec;
  // In memory where the system has it, so that the disk's write-back does
  // not decide the figures; TMPDIR picks another place.
  fs::path base = std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                                                   : fs::temp_directory_path();
  // The process id keeps runs apart, and remove_all clears any earlier folder of the same name.
  fs::path root = base / ("pelmor-download-bench-" + std::to_string(::getpid()));
  fs::remove_all(root, ec);
  fs::create_directories(root / "www");
  fs::create_directories(root / "local");
  fs::create_directories(root / "appdata");

  // A file of pseudo-random bytes, and its digest.
  std::string digest;
  {
    // A fixed seed gives the same bytes on every run.
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::FILE* f = std::fopen((root / "www" / "big.bin").c_str(), "wb");
    pelmor::Sha256 sha;
    // Each pass writes exactly 1 MiB, 131,072 words of 8 bytes, so the file is exactly size bytes
    // and the digest covers the same bytes in the same order.
    for (std::uint64_t written = 0; written < size; written += 1 << 20) {
      for (auto& w : block) w = rng();
      std::fwrite(block.data(), 1, 1 << 20, f);
      sha.update(std::as_bytes(std::span(block)));
    }
    std::fclose(f);
    digest = sha.hex_digest();
  }

  // Held in an optional so it can be stopped with reset before root, which holds its files, is
  // removed.
  std::optional<pelmor::bench::LocalNginx> nginx(std::in_place, root);
  const std::string url = nginx->url("big.bin");

  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  ::setenv("TMPDIR", root.c_str(), 1);  // the work folder too
  ::setenv("APPDATA", (root / "appdata").c_str(), 1);

  // Warm the page cache so every contender reads from memory.
  run_shell("curl -s -o /dev/null '" + url + "'");

  const int rounds = 3;
  // 1e9 seconds is larger than any real run, so the first round always sets each best.
  double best_ours = 1e9, best_curl = 1e9, best_curl_sha = 1e9;
  // Reset the peak so that it tells what the downloads themselves add.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // Read right after the reset, so it is the baseline that later peaks are compared with.
  long hwm_before = vm_hwm_kib(), hwm_after = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      auto [sender, receiver] = pelmor::make_channel<pelmor::WorkerMsg>();
      // The worker downloads url and checks it against the size and digest computed above.
      pelmor::InstallJob job{sender, pelmor::File{url, size, digest}, "1.0.0",
                             pelmor::CatalogEntry{"bench", "Bench App", "bench-app", "", false},
                             pelmor::GuiContext{}, 0, pelmor::Platform::Windows};
      auto start = Clock::now();
      double installing_at = 0;
      std::thread worker(pelmor::install_thread_main, std::move(job));
      // The download ends when the worker says it is installing.
      for (bool finished = false; !finished;) {
        std::optional<pelmor::WorkerMsg> msg;
        // try_recv does not block; the 200 µs sleep between polls bounds how late the Installing
        // time can be recorded.
        if (receiver.try_recv(msg) != pelmor::RecvStatus::Message) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        // The download's time is taken at the Installing message; installing is left out of the
        // figure.
        if (std::holds_alternative<pelmor::WorkerMsg::Installing>(msg->value)) installing_at = seconds_since(start);
        // The loop ends on Finished, and a UserMessage outcome counts as a failed install.
        if (auto* f = std::get_if<pelmor::WorkerMsg::Finished>(&msg->value)) {
          finished = true;
          if (auto* m = std::get_if<pelmor::UserMessage>(&f->outcome)) {
            std::fprintf(stderr, "install failed: %s\n", m->text.c_str());
            return 1;
          }
        }
      }
      worker.join();
      best_ours = std::min(best_ours, installing_at);
      // The highest peak over all rounds is reported.
      hwm_after = std::max(hwm_after, vm_hwm_kib());
    }
    // Emptying local makes every round install from scratch.
    fs::remove_all(root / "local", ec);
    fs::create_directories(root / "local");

    // Like every run_shell figure, this includes starting sh, so the curl times carry that small
    // cost too.
    best_curl = std::min(best_curl, run_shell("curl -s -o '" + (root / "curl.bin").string() + "' '" + url + "'"));
    fs::remove(root / "curl.bin", ec);
    best_curl_sha = std::min(best_curl_sha, run_shell("curl -s -o '" + (root / "curl.bin").string() + "' '" + url +
                                                      "' && sha256sum '" + (root / "curl.bin").string() + "' >/dev/null"));
    fs::remove(root / "curl.bin", ec);
  }

  // Stops and reaps nginx before its folder is deleted.
  nginx.reset();
  fs::remove_all(root, ec);

  std::printf("file: %llu MiB, best of %d rounds\n", static_cast<unsigned long long>(mib), rounds);
  // For example, 1073.7 MB in 2.00 s prints 536.9 MB/s.
  std::printf("download_and_install (download + SHA-256 + write): %8.1f MB/s  (%.2f s)\n", mb / best_ours, best_ours);
  std::printf("curl -o (transfer + write, no hash):               %8.1f MB/s  (%.2f s)\n", mb / best_curl, best_curl);
  std::printf("curl -o && sha256sum:                              %8.1f MB/s  (%.2f s)\n", mb / best_curl_sha,
              best_curl_sha);
  // A ratio above 1 means download_and_install was faster than that curl run.
  std::printf("ours / curl alone: %.2fx   ours / curl+sha256sum: %.2fx\n", best_curl / best_ours,
              best_curl_sha / best_ours);
  // The peaks are in KiB, so dividing by 1024 gives MiB; the difference is what the downloads
  // added.
  std::printf("peak RSS: %.1f MiB before the downloads, %.1f MiB after (+%.1f MiB)\n", hwm_before / 1024.0,
              hwm_after / 1024.0, (hwm_after - hwm_before) / 1024.0);
  return 0;
}
