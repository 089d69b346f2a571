// What the Windows tests under Wine know of the servers that
// support/http_fixture_server.cpp runs on the Linux side (a CTest fixture):
// their list, read from PELMOR_HTTP_FIXTURE_LIST, which the test program
// defines, and the bodies they generate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace pelmor::test {

// The byte at `offset` of the servers' generated bodies (as in
// support/test_server.cpp, which the Windows build does not have).
inline std::byte pattern_byte(std::uint64_t offset) {
  std::uint64_t x = offset + 0x9E3779B97F4A7C15ull;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return static_cast<std::byte>(x & 0xFF);
}

inline std::string pattern_text(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(pattern_byte(i));
  return text;
}

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixture's servers, read once per test program.
struct Servers {
  std::map<std::string, std::string> values;

  static const Servers& get() {
    static const Servers servers = [] {
      Servers s;
      std::ifstream in(PELMOR_HTTP_FIXTURE_LIST);
      std::string name, value;
      while (in >> name >> value) s.values[name] = value;
      if (s.values.size() < 5) throw std::runtime_error("no server list at " PELMOR_HTTP_FIXTURE_LIST);
      return s;
    }();
    return servers;
  }
  std::string port(const std::string& name) const { return values.at(name); }
  std::string http(const std::string& path) const { return "http://127.0.0.1:" + port("http") + path; }
  // Wine matches a certificate's DNS names only, so the HTTPS servers are
  // asked for by name.
  std::string https(const std::string& path) const { return "https://localhost:" + port("https") + path; }
  std::string stranger(const std::string& path) const { return "https://localhost:" + port("stranger") + path; }
};

}  // namespace pelmor::test
