// The worker channel: many senders, one receiver, sends that never block.
#include "install/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace pelmor {
namespace {

TEST(Channel, TellsEmptyFromDisconnected) {
  // try_recv reports Empty while a sender lives, and Disconnected only once the queue is drained
  // and every sender, copies included, is gone.
  auto [sender, receiver] = make_channel<int>();
  std::optional<int> got;
  EXPECT_EQ(receiver.try_recv(got), RecvStatus::Empty);
  EXPECT_TRUE(sender.send(7));
  {
    // A copy is a sender of its own; its destruction alone does not disconnect the channel.
    Sender<int> copy = sender;
    EXPECT_TRUE(copy.send(8));
  }
  { auto gone = std::move(sender); }
  // What was sent is still delivered once every sender is gone.
  EXPECT_EQ(receiver.try_recv(got), RecvStatus::Message);
  EXPECT_EQ(got, 7);
  EXPECT_EQ(receiver.try_recv(got), RecvStatus::Message);
  EXPECT_EQ(got, 8);
  EXPECT_EQ(receiver.try_recv(got), RecvStatus::Disconnected);
}

TEST(Channel, ASendAfterTheReceiverIsGoneFailsAndDestroysTheMessage) {
  auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
  auto queued = std::make_shared<int>(1);
  auto late = std::make_shared<int>(2);
  EXPECT_TRUE(sender.send(queued));
  { auto gone = std::move(receiver); }
  EXPECT_EQ(queued.use_count(), 1) << "messages still queued go with the receiver";
  EXPECT_FALSE(sender.send(late));
  EXPECT_EQ(late.use_count(), 1) << "a message that cannot be delivered is destroyed";
}

TEST(Channel, ManySendersKeepTheirOwnOrder) {
  auto [sender, receiver] = make_channel<std::pair<int, int>>();
  constexpr int threads = 4, each = 5000;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    // Each thread captures its own copy of the sender, so the original held here keeps the channel
    // connected after every thread has ended.
    senders.emplace_back([t, s = sender] {
      for (int i = 0; i < each; ++i) s.send({t, i});
    });
  }
  std::vector<int> next(threads, 0);
  int received = 0;
  std::optional<std::pair<int, int>> got;
  while (received < threads * each) {
    // The receiver polls without blocking; any status but Message just loops until all 4 × 5000 =
    // 20000 messages have arrived.
    if (receiver.try_recv(got) != RecvStatus::Message) continue;
    // Messages from different senders may interleave freely, but each sender's indices must arrive
    // as 0, 1, 2 and so on.
    ASSERT_EQ(got->second, next[got->first]) << "sender " << got->first;
    ++next[got->first];
    ++received;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(receiver.try_recv(got), RecvStatus::Empty) << "the window's own sender is still there";
}

}  // namespace
}  // namespace pelmor
