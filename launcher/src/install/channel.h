// An unbounded channel with many senders and one receiver. Sends never block
// and fail once the receiver is gone; the receive never blocks and tells an
// empty channel from one whose senders are all gone.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pelmor {

namespace channel_detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  Sender(const Sender& other) : Sender(other.shared_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    --shared_->senders;
  }

  // False when the receiver is gone; the message is then destroyed here.
  bool send(T message) const {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->receiver_alive) {
        shared_->queue.push_back(std::move(message));
        return true;
      }
    }
    return false;  // `message` is destroyed outside the lock
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

enum class RecvStatus { Message, Empty, Disconnected };

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!shared_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      dropped.swap(shared_->queue);
    }
  }

  // Never blocks. Disconnected only once the channel is empty and no sender
  // is left.
  RecvStatus try_recv(std::optional<T>& out) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->queue.empty()) {
      out.emplace(std::move(shared_->queue.front()));
      shared_->queue.pop_front();
      return RecvStatus::Message;
    }
    return shared_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace pelmor
