/*
 * Each endpoint binds a loopback TCP socket to a port the system picks. RawListener and
 * CrawlingPort each run a serving thread that blocks in poll on the listening socket and on a wake
 * pipe. Their destructors write one byte to that pipe, which makes every pending and later wait
 * return false, so the threads finish and can be joined before the descriptors are closed.
 * RawListener stores request heads under a mutex and signals the condition variable that
 * wait_for_requests sleeps on. CrawlingPort gives each accepted connection its own thread.
 * RefusingPort and SilentPort only hold their socket open.
 */
#include "support/raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pelmor::test {

namespace {

// A TCP socket bound to 127.0.0.1 on a free port; returns the port.
int bind_loopback(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for any free port, and getsockname reads back the one it chose.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
  socklen_t length = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw std::runtime_error("getsockname failed");
  }
  return ntohs(addr.sin_port);
}

// Waits for `fd` to be readable, or for the wake pipe; false on the latter or
// after `timeout_ms`.
bool wait_readable(int fd, int wake_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const int rc = poll(fds, 2, timeout_ms);
  // The wake pipe takes priority: once it is readable the result is false, even if the socket also
  // has data. POLLHUP and POLLERR count as ready, so the recv that follows sees the close or the
  // error instead of the caller waiting on.
  return rc > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

RawListener::RawListener(std::string reply) : reply_(std::move(reply)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || pipe2(wake_fds_, O_CLOEXEC) != 0) throw std::runtime_error("socket failed");
  port_ = bind_loopback(listen_fd_);
  if (listen(listen_fd_, 16) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] { serve(); });
}

RawListener::~RawListener() {
  const char byte = 0;
  (void)!write(wake_fds_[1], &byte, 1);
  thread_.join();
  close(listen_fd_);
  close(wake_fds_[0]);
  close(wake_fds_[1]);
}

void RawListener::serve() {
  for (;;) {
    if (!wait_readable(listen_fd_, wake_fds_[0], -1)) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buffer[4096];
    // Reading stops at the first empty line, at 64 KiB, after 10 s of silence, on close or error,
    // or on shutdown. Whatever has arrived is recorded even then, so a client that sends nothing
    // yields an empty head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      if (!wait_readable(fd, wake_fds_[0], 10000)) break;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    changed_.notify_all();
    if (!reply_.empty()) (void)!send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    close(fd);
  }
}

std::vector<std::string> RawListener::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RawListener::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  port_ = bind_loopback(fd_);
}

RefusingPort::~RefusingPort() { close(fd_); }

SilentPort::SilentPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  port_ = bind_loopback(fd_);
  if (listen(fd_, 16) != 0) throw std::runtime_error("listen failed");
}

SilentPort::~SilentPort() { close(fd_); }

CrawlingPort::CrawlingPort(std::string reply, std::chrono::milliseconds pause)
    : reply_(std::move(reply)), pause_(pause) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || pipe2(wake_fds_, O_CLOEXEC) != 0) throw std::runtime_error("socket failed");
  port_ = bind_loopback(listen_fd_);
  if (listen(listen_fd_, 16) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] { serve(); });
}

CrawlingPort::~CrawlingPort() {
  const char byte = 0;
  (void)!write(wake_fds_[1], &byte, 1);
  thread_.join();
  // The connection threads are joined only after the serving thread has ended, because that thread
  // alone adds to connections_.
  for (std::thread& connection : connections_) connection.join();
  close(listen_fd_);
  close(wake_fds_[0]);
  close(wake_fds_[1]);
}

void CrawlingPort::serve() {
  for (;;) {
    if (!wait_readable(listen_fd_, wake_fds_[0], -1)) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] { crawl(fd); });
  }
}

void CrawlingPort::crawl(int fd) {
  char buffer[4096];
  if (wait_readable(fd, wake_fds_[0], 10000) && recv(fd, buffer, sizeof buffer, 0) > 0) {
    for (std::size_t i = 0; i < reply_.size(); ++i) {
      // The pause is a wait on the wake pipe, so that going out of scope
      // ends every connection at once.
      if (i > 0) {
        pollfd wake{wake_fds_[0], POLLIN, 0};
        // A nonzero result means the wake pipe became readable or poll failed; either way the rest
        // of the reply is dropped.
        if (poll(&wake, 1, static_cast<int>(pause_.count())) != 0) break;
      }
      if (send(fd, &reply_[i], 1, MSG_NOSIGNAL) != 1) break;
    }
  }
  close(fd);
}

}  // namespace pelmor::test
