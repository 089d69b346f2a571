// Reading a large feed: our reader building the records, against
// nlohmann::json building its document tree from the same text. The Windows
// build has it too, to be run under Wine beside the Linux one:
//
//   build/launcher/bench/feed_bench
//   wine build-win/launcher/bench/feed_bench.exe
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "install/feed.h"

namespace {

std::string file_json(std::mt19937& rng, int n) {
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (int i = 0; i < 64; ++i) hex += digits[rng() % 16];
  return R"({"url":"https://downloads.example.test/apps/app-)" + std::to_string(n) +
         R"(/Setup%20App.exe?sig=a%2Fb","size":)" + std::to_string(rng() % 400000000) +
         R"(,"sha256":")" + hex + R"("})";
}

// About 10 MiB: thousands of apps with every build, and unknown keys holding
// nested objects and arrays, escapes and non-ASCII text.
const std::string& big_feed() {
  static const std::string feed = [] {
    std::mt19937 rng(42);
    std::string s = R"({"schema":{"generated":"2026-12-16","notes":["a","b",{"c":[1,2.5,-3e2,true,null]}]},"apps":{)";
    for (int i = 0; s.size() < 10u * 1024 * 1024; ++i) {
      if (i) s += ',';
      s += "\"app-" + std::to_string(i) + R"(":{"version":")" + std::to_string(i % 7) + "." +
           std::to_string(i % 13) + "." + std::to_string(i) + R"(",)";
      s += R"("changelog":"Fixes \"quoted\" things\nand caf\u00e9 \ud83d\ude00 \u2014 gr\u00fc\u00dfe, naïve résumé",)";
      s += R"("meta":{"tags":["office","pdf","mail",{"deep":[[1,2],[3,{"x":null}]]}],"rating":4.5,"beta":false},)";
      for (const char* platform : {"mac", "windows", "linux"}) {
        s += std::string("\"") + platform + R"(":{"install":)" + file_json(rng, i) +
             R"(,"download":)" + file_json(rng, i) + "},";
      }
      s += R"("homepage":"https:\/\/example.test\/apps\/)" + std::to_string(i) + "\"}";
    }
    s += "}}";
    return s;
  }();
  return feed;
}

void BM_read_releases(benchmark::State& state) {
  const std::string& feed = big_feed();
  for (auto _ : state) {
    auto result = pelmor::read_releases(feed);
    if (!std::holds_alternative<pelmor::Releases>(result)) {
      state.SkipWithError(std::get<pelmor::ReadError>(result).text().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}
BENCHMARK(BM_read_releases)->Unit(benchmark::kMillisecond);

void BM_nlohmann_parse(benchmark::State& state) {
  const std::string& feed = big_feed();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(feed);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
