/*
 * Checks the two ends of a channel: the order of delivery, what happens to messages once the
 * receiver is destroyed, and moving the receiver. Copied senders feed one queue, which the
 * receiver drains with try_recv; that returns an empty optional when nothing is waiting, so it
 * also ends the drain loop.
 */
#include "server/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace quillmarsh {
namespace {

TEST(Channel, FirstInFirstOutFromManySenders) {
    auto [tx, rx] = make_channel<int>();
    Sender<int> clone = tx;
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(clone.send(2));
    EXPECT_TRUE(tx.send(3));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), 3);
    EXPECT_FALSE(rx.try_recv().has_value());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < 250; ++i) tx.send(t * 1000 + i);
        });
    }
    for (auto& th : threads) th.join();
    std::set<int> seen;
    // Messages are t * 1000 + i, so 2007 is message 7 of sender 2. Starting at -1 lets message 0
    // pass the strictly-greater check.
    std::vector<int> last(4, -1);
    while (auto v = rx.try_recv()) {
        seen.insert(*v);
        int t = *v / 1000;
        EXPECT_GT(*v % 1000, last[t]);  // each sender's messages keep their order
        last[t] = *v % 1000;
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Channel, SendAfterTheReceiverIsGoneIsDropped) {
    auto channel = std::make_unique<Channel<std::shared_ptr<int>>>(make_channel<std::shared_ptr<int>>());
    Sender<std::shared_ptr<int>> tx = channel->sender;
    auto waiting = std::make_shared<int>(1);
    ASSERT_TRUE(tx.send(waiting));
    // Destroys the receiver together with the original sender, while the copy in tx lives on.
    channel.reset();
    EXPECT_EQ(waiting.use_count(), 1);  // the unread message went with the receiver
    auto late = std::make_shared<int>(2);
    EXPECT_FALSE(tx.send(late));
    EXPECT_EQ(late.use_count(), 1);
}

TEST(Channel, MovedReceiverKeepsTheQueue) {
    auto [tx, rx] = make_channel<int>();
    tx.send(7);
    Receiver<int> moved = std::move(rx);
    EXPECT_EQ(moved.try_recv(), 7);
    EXPECT_TRUE(tx.send(8));
    EXPECT_EQ(moved.try_recv(), 8);
}

}  // namespace
}  // namespace quillmarsh
