// Plain TCP endpoints on 127.0.0.1 for tests that need less than an HTTP
// server: a listener that records what clients send and answers with fixed
// bytes, a port on which nothing listens, and one that takes connections and
// never answers.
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

}  // namespace pelmor::test
