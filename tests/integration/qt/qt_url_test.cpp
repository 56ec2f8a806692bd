#include "platform/qt/qt_url.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(QtUrlTest, AcceptsWhatIsWrittenAsAUrl) {
  for (const std::string text : {
           "wss://signal.example/signal",
           "ws://127.0.0.1:9800",
           "wss://host:9800/path?query=a%20b&c#fragment",
           "wss://[::1]:443/",
           "WSS://HOST/Path",
           "http://host",
           "signal.example",
           "signal",
           "mailto:a@b",
           "/path",
           "wss://user:secret@host/",
           "wss://xn--bro-hoa.example/",
           "wss://host/~a-b.c_d/(e)*f,g;h='i'$!",
       }) {
    const auto url = makeQtUrlParser()->parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->absoluteString, text);
  }
}

TEST(QtUrlTest, RefusesWhatNoUrlMayHold) {
  using namespace std::string_literals;
  for (const std::string& text : {
           ""s,
           " "s,
           " wss://host/"s,
           "wss://host/ "s,
           "wss://ho st/"s,
           "wss://host/a b"s,
           "wss://host/\n"s,
           "wss://host/\t"s,
           "wss://host/\x7f"s,
           "wss://host/\x01"s,
           "wss://host/\0x"s,
           "http://[bad"s,
           "http://[bad]"s,
           "http://bad]"s,
           "wss://host:port/"s,
           "wss://host:99999/"s,
           "wss://host/%zz"s,
           "wss://host/%2"s,
           "wss://host/<a>"s,
           "wss://host/\"a\""s,
           "wss://host/a\\b"s,
           "wss://host/a^b"s,
           "wss://host/a`b"s,
           "wss://host/{a}"s,
           "wss://host/a|b"s,
           "wss://b\xc3\xbcro.example/"s,
           "wss://host/\xff"s,
           "://host"s,
           "1s://host"s,
       }) {
    EXPECT_FALSE(makeQtUrlParser()->parse(text)) << text;
  }
}

TEST(QtUrlTest, EncodesEverythingButUnreservedCharacters) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"Ada's Mac", "Ada%27s%20Mac"},
      {"a&b=c?d/e#f+g%h", "a%26b%3Dc%3Fd%2Fe%23f%2Bg%25h"},
      {"!*();:@$,[]", "%21%2A%28%29%3B%3A%40%24%2C%5B%5D"},
      {"Büro 🖥", "B%C3%BCro%20%F0%9F%96%A5"},
      {std::string("\n\0", 2), "%0A%00"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(makeQtUrlParser()->encodeQueryValue(test.text), test.encoded);
  }
}

}  // namespace
}  // namespace tovalin
