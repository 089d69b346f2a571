// Streaming a large body from a server on 127.0.0.1 through the HTTP client
// with the download's 262,144-byte buffer: throughput, and the process's peak
// resident memory, which must stay far below the body's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/http_client.h"
#include "support/test_server.h"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_StreamBody(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0)) * 1024 * 1024;
  pelmor::http_global_init();
  pelmor::test::TestServer server;
  server.route("/body", pelmor::test::serve_generated(size));
  server.start();
  std::vector<std::byte> buffer(262'144);
  std::uint64_t reads = 0;
  for (auto _ : state) {
    auto got = pelmor::http_get(server.url("/body"));
    auto& response = std::get<pelmor::HttpResponse>(got);
    std::uint64_t total = 0;
    for (;;) {
      const std::size_t n = std::get<std::size_t>(response.read(buffer));
      if (n == 0) break;
      total += n;
      ++reads;
    }
    if (total != size) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["reads_per_body"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_StreamBody)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
