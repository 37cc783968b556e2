/*
 * Runs the loopback sockets against themselves inside one process. Each listener is asked for port
 * 0, so the system picks a free one, and the client connects to the port the listener then
 * reports. The cases cover an exchange with half-close, a taken port, a closed port, a receive
 * timeout and the same-user check on both ends.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/net.hpp"

namespace quillmarsh::platform {
namespace {

using namespace std::chrono_literals;

// Reads until the peer ends its sending side, which shows as 0 bytes, or until a receive fails.
// The caller gets the text so far in both cases and cannot tell them apart.
std::string receive_all(TcpStream& stream) {
    std::string out;
    char buffer[1024];
    for (;;) {
        auto n = stream.receive(buffer);
        if (!n || *n == 0) break;
        out.append(buffer, *n);
    }
    return out;
}

TEST(Loopback, RequestAndReplyWithHalfClose) {
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener) << listener.error().text();
    std::uint16_t port = (*listener)->port();
    EXPECT_NE(port, 0);
    std::string request;
    std::thread server([&] {
        auto connection = (*listener)->accept();
        if (!connection) return;
        request = receive_all(**connection);
        (void)(*connection)->send_all("reply to " + request);
    });
    auto client = connect_loopback(port, 1s);
    ASSERT_TRUE(client) << client.error().text();
    ASSERT_TRUE((*client)->send_all("hello"));
    // The server answers only after its receive_all has seen the end of the stream; without this
    // it would keep waiting.
    ASSERT_TRUE((*client)->shutdown_send());
    ASSERT_TRUE((*client)->set_receive_timeout(5s));
    EXPECT_EQ(receive_all(**client), "reply to hello");
    server.join();
    // The server thread writes request, so it is read only after the join.
    EXPECT_EQ(request, "hello");
}

TEST(Loopback, ATakenPortCannotBeListenedOnAgain) {
    auto first = listen_loopback(0);
    ASSERT_TRUE(first);
    auto second = listen_loopback((*first)->port());
    EXPECT_FALSE(second);
}

TEST(Loopback, ConnectToAClosedPortFails) {
    std::uint16_t port = 0;
    {
        auto listener = listen_loopback(0);
        ASSERT_TRUE(listener);
        port = (*listener)->port();
    }
    auto client = connect_loopback(port, 800ms);
    ASSERT_FALSE(client);
    EXPECT_FALSE(client.error().text().empty());
}

TEST(Loopback, ReceiveTimeOutIsAnError) {
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    auto client = connect_loopback((*listener)->port(), 1s);
    ASSERT_TRUE(client);
    // Held open so that the receive below can end only by its timeout.
    auto server_side = (*listener)->accept();
    ASSERT_TRUE(server_side);
    ASSERT_TRUE((*client)->set_receive_timeout(100ms));
    char buffer[8];
    EXPECT_FALSE((*client)->receive(buffer));
}

TEST(Loopback, PeerOfTheSameUser) {
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    auto client = connect_loopback((*listener)->port(), 1s);
    ASSERT_TRUE(client);
    auto server_side = (*listener)->accept();
    ASSERT_TRUE(server_side);
    EXPECT_TRUE((*server_side)->peer_is_same_user());
    EXPECT_TRUE((*client)->peer_is_same_user());
}

}  // namespace
}  // namespace quillmarsh::platform
