#include "webrtc_gstreamer/IceServer.h"

#include <gtest/gtest.h>

namespace webrtc_gstreamer {
namespace {

TEST(IceServerUrl, PartsAndDefaultPorts) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* transport;
    };
    for (const Case& expected :
         {Case{"stun:stun.example.net:19302", "stun", "stun.example.net", 19302, ""},
          Case{"stun:stun.example.net", "stun", "stun.example.net", 3478, ""},
          Case{"STUNS:host", "stuns", "host", 5349, ""},
          Case{"turn:192.0.2.1:3478", "turn", "192.0.2.1", 3478, ""},
          Case{"turn:192.0.2.1?transport=tcp", "turn", "192.0.2.1", 3478, "tcp"},
          Case{"turns:[2001:db8::1]:443?transport=tcp", "turns", "2001:db8::1", 443, "tcp"},
          Case{"stun:[::1]", "stun", "::1", 3478, ""}}) {
        const auto url = ParseIceServerUrl(expected.url);
        ASSERT_TRUE(url) << expected.url;
        EXPECT_EQ(url->scheme, expected.scheme);
        EXPECT_EQ(url->host, expected.host);
        EXPECT_EQ(url->port, expected.port);
        EXPECT_EQ(url->transport, expected.transport);
    }
}

TEST(IceServerUrl, OthersAreRefused) {
    for (const char* url :
         {"", "stun", "stun:", "http://host", "stun:host:", "stun:host:0", "stun:host:65536", "stun:host:x",
          "stun:ho st", "stun:[::1", "stun:[::1]x", "stun:[host]", "stun:host:1:2", "stun:host?transport=udp",
          "turn:host?transport=sctp", "turn:user@host", "turn:[::1]:"})
        EXPECT_FALSE(ParseIceServerUrl(url)) << url;
}

TEST(IceServerUrl, CredentialsAreEscaped) {
    const auto url = ParseIceServerUrl("turn:relay.example.net?transport=udp");
    ASSERT_TRUE(url);
    EXPECT_EQ(TurnUri(*url, "192.0.2.1", {"", "1700:me", "p@ss/w%"}),
              "turn://1700%3Ame:p%40ss%2Fw%25@192.0.2.1:3478?transport=udp");
    EXPECT_EQ(StunUri(*ParseIceServerUrl("stun:[::1]:99"), "::1"), "stun://[::1]:99");
}

}  // namespace
}  // namespace webrtc_gstreamer
