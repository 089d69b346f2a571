// The downloads that the tests of two launchers at once install: a slow one,
// so that one launcher's attempt is still under way when the other's begins,
// and a quick one, told apart by their content. Servers of the Linux build
// publish them: one inside the Linux test program, http_fixture_server for
// the Windows one.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace pelmor::test {

inline const std::string SLOW_DOWNLOAD = "/two-launchers/slow.exe";
inline const std::string QUICK_DOWNLOAD = "/two-launchers/quick.exe";

// Sent in pieces of SLOW_PIECE bytes, SLOW_PAUSE apart: about 1.5 s in all.
inline std::string slow_download_body() { return "slow program\n" + std::string(300'000, 's'); }
constexpr std::size_t SLOW_PIECE = 4'000;
constexpr std::chrono::milliseconds SLOW_PAUSE{20};

inline std::string quick_download_body() { return "quick program\n" + std::string(100'000, 'q'); }

// The address of `path` (one of the two above) on the server that publishes
// them; one implementation per build (support/two_launchers_host_*.cpp).
std::string two_launchers_url(const std::string& path);

}  // namespace pelmor::test
