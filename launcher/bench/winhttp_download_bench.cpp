// The Windows half of winhttp_bench (run under Wine by it): downloads one
// URL to a file and prints how long it took, in seconds.
//
//   winhttp_download_bench client <url> <file>   through the launcher's HTTP
//                                                client, 256 KiB reads
//   winhttp_download_bench bare <url> <file>     a bare synchronous WinHTTP
//                                                read loop, the same reads
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "platform/http_client.h"
#include "platform/utf16.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t READ_SIZE = 262'144;

bool through_client(const std::string& url, std::FILE* out, std::uint64_t& total) {
  auto got = pelmor::http_get(url);
  if (auto* failed = std::get_if<pelmor::RequestFailed>(&got)) {
    std::fprintf(stderr, "request failed: %s\n", failed->detail.c_str());
    return false;
  }
  auto& response = std::get<pelmor::HttpResponse>(got);
  std::vector<std::byte> buffer(READ_SIZE);
  for (;;) {
    auto read = response.read(buffer);
    if (auto* failed = std::get_if<pelmor::ReadFailed>(&read)) {
      std::fprintf(stderr, "read failed: %s\n", failed->detail.c_str());
      return false;
    }
    const std::size_t n = std::get<std::size_t>(read);
    if (n == 0) return true;
    if (std::fwrite(buffer.data(), 1, n, out) != n) return false;
    total += n;
  }
}

// What WinHTTP gives at best: one session, blocking calls, no redirects or
// decoding, reads that wait for a whole buffer.
bool bare(const std::string& url, std::FILE* out, std::uint64_t& total) {
  const std::wstring wide = *pelmor::utf8_to_utf16(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return false;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, nullptr, nullptr, 0);
  bool ok = request != nullptr && WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
            WinHttpReceiveResponse(request, nullptr);
  std::vector<char> buffer(READ_SIZE);
  while (ok) {
    DWORD n = 0;
    ok = WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n);
    if (!ok || n == 0) break;
    ok = std::fwrite(buffer.data(), 1, n, out) == n;
    total += n;
  }
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "client") != 0 && std::strcmp(argv[1], "bare") != 0)) {
    std::fprintf(stderr, "usage: %s client|bare <url> <file>\n", argv[0]);
    return 2;
  }
  pelmor::http_global_init();
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  std::uint64_t total = 0;
  const auto start = Clock::now();
  const bool ok = std::strcmp(argv[1], "client") == 0 ? through_client(argv[2], out, total) : bare(argv[2], out, total);
  const bool closed = std::fclose(out) == 0;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok || !closed) return 1;
  std::printf("%.3f %llu\n", seconds, static_cast<unsigned long long>(total));
  return 0;
}
