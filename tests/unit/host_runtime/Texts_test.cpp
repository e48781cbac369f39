#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>

#include "host/core/zIDGenerator.h"
#include "host/core/zString.h"
#include "host/core/zURLString.h"
#include "host_runtime/core/Printable.h"

namespace {

using host_runtime::LineFeeds;
using host_runtime::Printable;

TEST(String, NeverAssignedHasNoText) {
    zString text;
    EXPECT_EQ(text.Text(), nullptr);
    EXPECT_EQ(text.ToStdString(), "");
    text.Assign("");
    EXPECT_STREQ(text.Text(), "");
    text.Clear();
    EXPECT_EQ(text.Text(), nullptr);
}

TEST(String, EqualityIsExactAndNullEqualsNull) {
    EXPECT_TRUE(zString::string_equal("NumChannels", "NumChannels"));
    EXPECT_FALSE(zString::string_equal("NumChannels", "numchannels"));
    EXPECT_FALSE(zString::string_equal("NumChannels", nullptr));
    EXPECT_FALSE(zString::string_equal(nullptr, ""));
    EXPECT_TRUE(zString::string_equal(nullptr, nullptr));
}

TEST(Uuid, IsRandomVersionFourInUpperCase) {
    std::set<std::string> seen;
    for (int count = 0; count < 100; ++count) {
        const std::string uuid = zIDGenerator::GenerateUUID();
        ASSERT_EQ(uuid.size(), 36U);
        for (std::size_t index = 0; index < uuid.size(); ++index) {
            const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
            const auto character = static_cast<unsigned char>(uuid[index]);
            EXPECT_TRUE(hyphen ? character == '-' : std::isxdigit(character) && !std::islower(character))
                << uuid;
        }
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

struct SplitCase {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
};

TEST(Url, IsSplit) {
    for (const SplitCase& expected : {
             SplitCase{"ws://192.168.1.20:9001/", "ws", "192.168.1.20", "9001", "/"},
             SplitCase{"wss://phone.local/a/b?c=d#e", "wss", "phone.local", "", "/a/b"},
             SplitCase{"ws://phone", "ws", "phone", "", ""},
             SplitCase{"ws://[fe80::1]:9001/", "ws", "fe80::1", "9001", "/"},
             SplitCase{"ws://fe80:9001/", "ws", "fe80", "9001", "/"},
             SplitCase{"http://user:word@phone:80/", "http", "phone", "80", "/"},
             SplitCase{"ws://a%00b/", "ws", "a%00b", "", "/"},
         }) {
        zString scheme;
        zString host;
        zString port;
        zString path;
        EXPECT_TRUE(zURLString::Get(expected.url, &scheme, &host, &port, &path)) << expected.url;
        EXPECT_STREQ(scheme.Text(), expected.scheme) << expected.url;
        EXPECT_STREQ(host.Text(), expected.host) << expected.url;
        EXPECT_STREQ(port.Text(), expected.port) << expected.url;
        EXPECT_STREQ(path.Text(), expected.path) << expected.url;
    }
}

TEST(Url, WithoutSchemeOrHostIsRefusedAndLeavesNothing) {
    for (const char* url : {"", "phone", "192.168.1.20:9001", "//phone/", "ws:/:9001/", "ws://:9001/",
                            "ws://", "ws:// 1.2.3.4 :9001/", "ws://[fe80:9001/", "ws://phone:port/",
                            "ws://phone:90x/", "ws://ph\xC3\xB6ne/", static_cast<const char*>(nullptr)}) {
        zString scheme("before");
        zString host("before");
        EXPECT_FALSE(zURLString::Get(url, &scheme, &host, nullptr, nullptr))
            << (url != nullptr ? url : "null");
        EXPECT_EQ(host.ToStdString(), "");
        EXPECT_EQ(scheme.ToStdString(), "");
    }
}

TEST(Url, OutputsMayBeNull) {
    EXPECT_TRUE(zURLString::Get("ws://phone:9001/", nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(zURLString::Get("no url", nullptr, nullptr, nullptr, nullptr));
}

TEST(Printable, KeepsWellFormedText) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x93\xB1 100% {}";
    EXPECT_EQ(Printable(text, LineFeeds::Replace), text);
}

TEST(Printable, MalformedBytesBecomeReplacementCharacters) {
    const std::string mark = "\xEF\xBF\xBD";
    EXPECT_EQ(Printable("a\xFF"
                        "b",
                        LineFeeds::Keep),
              "a" + mark + "b");
    EXPECT_EQ(Printable("\xC0\xAF", LineFeeds::Keep), mark + mark);             // overlong
    EXPECT_EQ(Printable("\xED\xA0\x80", LineFeeds::Keep), mark + mark + mark);  // a surrogate
    EXPECT_EQ(Printable("\xF4\x90\x80\x80", LineFeeds::Keep), mark + mark + mark + mark);
    EXPECT_EQ(Printable("\xE2\x82", LineFeeds::Keep), mark + mark);  // cut off
    EXPECT_EQ(Printable("\xE0\x80\x80", LineFeeds::Keep), mark + mark + mark);
}

TEST(Printable, ControlCharactersBecomeBlanks) {
    EXPECT_EQ(Printable("a\x1B[31mb\x7F\xC2\x9B"
                        "c\td",
                        LineFeeds::Keep),
              "a [31mb  c d");
    EXPECT_EQ(Printable("a\nb", LineFeeds::Keep), "a\nb");
    EXPECT_EQ(Printable("a\nb", LineFeeds::Replace), "a b");
    EXPECT_EQ(Printable(std::string("a\0b", 3), LineFeeds::Keep), "a b");
}

}  // namespace
