// Download throughput of the Windows build's HTTP client under Wine: a
// 1 GiB file from nginx on 127.0.0.1, through the WinHTTP client and through
// a bare WinHTTP read loop (winhttp_download_bench.exe of the Windows build,
// run with wine), against `curl -o` on the Linux side, in the same run.
//
//   WINEPREFIX=<prefix> winhttp_bench <winhttp_download_bench.exe> [size_in_MiB]
//
// The prefix is made beforehand (scripts/test-windows.sh makes one in
// build-win/wine-prefix). Figures are the best of three rounds; "in Wine" is
// the time that the Windows program measured itself, without Wine's start.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_host.h"

namespace fs = std::filesystem;
using pelmor::bench::Clock;
using pelmor::bench::run_shell;
using pelmor::bench::seconds_since;

namespace {

// One run of the Windows program: the time it measured, and the time from
// starting wine to its exit.
struct WineRun {
  double inside = 0;
  double outside = 0;
};

WineRun run_wine(const std::string& exe, const std::string& mode, const std::string& url, const fs::path& file,
                 std::uint64_t size, const fs::path& report) {
  const double outside = run_shell("wine '" + exe + "' " + mode + " '" + url + "' '" + file.string() + "' >'" +
                                   report.string() + "' </dev/null");
  std::ifstream in(report);
  WineRun run{0, outside};
  std::uint64_t total = 0;
  if (!(in >> run.inside >> total) || total != size || fs::file_size(file) != size) {
    std::fprintf(stderr, "the %s download came back short\n", mode.c_str());
    std::exit(1);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <winhttp_download_bench.exe> [size_in_MiB]\n", argv[0]);
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const std::uint64_t size = mib * 1024 * 1024;
  const double mb = static_cast<double>(size) / 1e6;

  std::error_code ec;
  // In memory where the system has it, so that the disk's write-back does
  // not decide the figures.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path root = base / ("pelmor-winhttp-bench-" + std::to_string(::getpid()));
  fs::remove_all(root, ec);
  fs::create_directories(root / "www");
  {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::ofstream f(root / "www" / "big.bin", std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += 1 << 20) {
      for (auto& w : block) w = rng();
      f.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
  }
  double best_curl = 1e9, best_client = 1e9, best_bare = 1e9, best_client_outside = 1e9, best_bare_outside = 1e9;
  {
    pelmor::bench::LocalNginx nginx(root);
    const std::string url = nginx.url("big.bin");
    const fs::path out = root / "out.bin";
    const fs::path report = root / "report.txt";
    // Warm the page cache, and Wine's server, once.
    run_shell("curl -s -o /dev/null '" + url + "'");
    run_shell("wineserver -p 2>/dev/null; wine cmd /c exit </dev/null >/dev/null 2>&1 || true");
    for (int round = 0; round < 3; ++round) {
      best_curl = std::min(best_curl, run_shell("curl -s -o '" + out.string() + "' '" + url + "'"));
      fs::remove(out, ec);
      const WineRun client = run_wine(exe, "client", url, out, size, report);
      fs::remove(out, ec);
      const WineRun bare = run_wine(exe, "bare", url, out, size, report);
      fs::remove(out, ec);
      best_client = std::min(best_client, client.inside);
      best_client_outside = std::min(best_client_outside, client.outside);
      best_bare = std::min(best_bare, bare.inside);
      best_bare_outside = std::min(best_bare_outside, bare.outside);
    }
  }
  fs::remove_all(root, ec);

  std::printf("file: %llu MiB from nginx on 127.0.0.1, best of 3 rounds\n", static_cast<unsigned long long>(mib));
  std::printf("curl -o (Linux):                    %8.1f MB/s  (%.2f s)\n", mb / best_curl, best_curl);
  std::printf("WinHTTP client under Wine:          %8.1f MB/s  (%.2f s in Wine, %.2f s with Wine's start)\n",
              mb / best_client, best_client, best_client_outside);
  std::printf("bare WinHTTP read loop under Wine:  %8.1f MB/s  (%.2f s in Wine, %.2f s with Wine's start)\n",
              mb / best_bare, best_bare, best_bare_outside);
  std::printf("client / curl: %.2fx   bare WinHTTP / curl: %.2fx   client / bare WinHTTP: %.2fx\n",
              best_curl / best_client, best_curl / best_bare, best_bare / best_client);
  return 0;
}
