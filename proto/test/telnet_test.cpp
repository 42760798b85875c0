#include "proto/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace cirra {
namespace {

constexpr char kIac = '\xFF', kDont = '\xFE', kDo = '\xFD', kWont = '\xFC', kWill = '\xFB';
constexpr char kSb = '\xFA', kSe = '\xF0', kNop = '\xF1', kGa = '\xF9';
constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

struct Case {
  std::string in;
  std::string data;
  std::string reply;
};

TEST(TelnetCodecTest, ClientStripsCommandsAndRefusesAllButBinaryAndSga) {
  const Case cases[] = {
      {"plain", "plain", ""},
      {"a" + S({kIac, kIac}) + "b", "a\xFF" "b", ""},
      {S({kIac, kNop, 'x', kIac, kGa}), "x", ""},
      {S({kIac, kDo, kTtype}), "", S({kIac, kWont, kTtype})},
      {S({kIac, kDo, kNaws}), "", S({kIac, kWont, kNaws})},
      {S({kIac, kWill, kEcho}), "", S({kIac, kDont, kEcho})},
      {S({kIac, kWill, kSga}), "", S({kIac, kDo, kSga})},
      {S({kIac, kDo, kSga}), "", S({kIac, kWill, kSga})},
      {S({kIac, kDo, kBinary}), "", S({kIac, kWill, kBinary})},
      {S({kIac, kWill, kBinary}), "", S({kIac, kDo, kBinary})},
      {S({kIac, kDont, kEcho}), "", ""},  // already off: no answer
      {"a" + S({kIac, kSb, kTtype, 1, kIac, kSe}) + "b", "ab", ""},
      {"line\r" + S({0}) + "next", "line\rnext", ""},  // CR NUL is a bare CR
      {"crlf\r\n", "crlf\r\n", ""},
  };
  for (const auto& c : cases) {
    TelnetCodec codec(TelnetCodec::Side::kClient);
    std::string data;
    codec.Receive(c.in, data);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(codec.TakeNetOutput(), c.reply);
  }
}

TEST(TelnetCodecTest, SequenceSplitOverReadsIsStillStripped) {
  TelnetCodec codec(TelnetCodec::Side::kClient);
  std::string data;
  const std::string stream = "ab" + S({kIac, kDo, kTtype}) + "c" + S({kIac, kIac}) + "d";
  for (char c : stream) codec.Receive(std::string_view(&c, 1), data);
  EXPECT_EQ(data, "abc\xFF" "d");
  EXPECT_EQ(codec.TakeNetOutput(), S({kIac, kWont, kTtype}));
}

TEST(TelnetCodecTest, SendDoublesIac) {
  TelnetCodec codec(TelnetCodec::Side::kClient);
  codec.Send("a\xFF" "b\xFF");
  EXPECT_EQ(codec.TakeNetOutput(), "a" + S({kIac, kIac}) + "b" + S({kIac, kIac}));
  EXPECT_FALSE(codec.HasNetOutput());
}

TEST(TelnetCodecTest, ClientAndServerAgreeOnBinaryAndPassEveryByte) {
  TelnetCodec client(TelnetCodec::Side::kClient);
  TelnetCodec server(TelnetCodec::Side::kServer);
  client.Start();
  EXPECT_FALSE(client.HasNetOutput());  // a client only answers
  server.Start();
  EXPECT_EQ(server.TakeNetOutput().size(), 12u);  // WILL/DO SGA, WILL/DO BINARY
  // Replay the opening through both sides until it settles.
  server.Start();
  std::string to_client = S({kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kBinary, kIac, kDo, kBinary});
  std::string got_client, got_server;
  for (int round = 0; round < 5; ++round) {
    client.Receive(to_client, got_client);
    std::string to_server = client.TakeNetOutput();
    server.Receive(to_server, got_server);
    to_client = server.TakeNetOutput();
  }
  EXPECT_TRUE(client.PeerBinary());
  EXPECT_TRUE(server.PeerBinary());
  EXPECT_TRUE(got_client.empty());
  EXPECT_TRUE(got_server.empty());

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  server.Send(all);
  client.Receive(server.TakeNetOutput(), got_client);
  EXPECT_EQ(got_client, all);  // binary: CR NUL too comes through as sent
  client.Send(all);
  server.Receive(client.TakeNetOutput(), got_server);
  EXPECT_EQ(got_server, all);
}

}  // namespace
}  // namespace cirra
