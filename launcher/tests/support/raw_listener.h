// Plain TCP endpoints on 127.0.0.1 for tests that need less than an HTTP
// server: a listener that records what clients send and answers with fixed
// bytes, a port on which nothing listens, one that takes connections and
// never answers, and one that answers a byte at a time, slowly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmor::test {

class RawListener {
 public:
  // For every connection: reads the request head (up to the first empty
  // line), records it, sends `reply` as it is (nothing when empty) and closes.
  explicit RawListener(std::string reply = "");
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int port() const { return port_; }
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;
  // Waits until `count` heads have been received; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void serve();

  std::string reply_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;
};

// A port of 127.0.0.1 that is held (bound) but not listened on, so that a
// connection to it is refused and no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 that is listened on but never accepted from: the system
// completes a client's connection, and then nothing is read or sent on it.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 that answers every connection, once the client has
// sent something, with `reply` one byte at a time, `pause` between two bytes,
// and closes it after the last: a server that is never silent for as long as
// `pause`, yet far slower than any live one.
class CrawlingPort {
 public:
  CrawlingPort(std::string reply, std::chrono::milliseconds pause);
  ~CrawlingPort();
  CrawlingPort(const CrawlingPort&) = delete;
  CrawlingPort& operator=(const CrawlingPort&) = delete;

  int port() const { return port_; }

 private:
  void serve();
  void crawl(int fd);

  std::string reply_;
  std::chrono::milliseconds pause_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;  // the serving thread's alone until it has ended
};

// What a crawling port answers with: a whole response head with no body,
// and the opening of a TLS server's handshake (a record's header that
// announces 10 bytes, then those), which a client cannot use before it has
// all of it.
inline std::string crawling_response_head() { return "HTTP/1.1 200 OK\r\n\r\n"; }
inline std::string crawling_handshake() { return std::string("\x16\x03\x03\x00\x0a", 5) + std::string(10, '\x02'); }

}  // namespace pelmor::test
