/*
 * Feeds raw telnet bytes to a TelnetCodec, with no socket, and compares the plain data and the
 * reply bytes. Receive appends to a string the test owns, while replies gather inside the codec
 * until TakeNetOutput hands them over and empties the buffer. The cases run from single commands
 * through split reads and a negotiation between a client and a server to sub-negotiations that are
 * huge, malformed or never closed, and end with COM-PORT-OPTION.
 */
#include "proto/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace cirra::testing {
namespace {

constexpr char kIac = '\xFF', kDont = '\xFE', kDo = '\xFD', kWont = '\xFC', kWill = '\xFB';
constexpr char kSb = '\xFA', kSe = '\xF0', kNop = '\xF1', kGa = '\xF9';
constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

// Bytes from 0x80 up are given as char literals, since a plain number such as 128 would be a
// narrowing error in this list where char is signed.
std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

struct Case {
  std::string in;
  std::string data;
  std::string reply;
};

TEST(TelnetCodecTest, ClientStripsCommandsAndRefusesAllButBinaryAndSga) {
  // The literal is split after \xFF because b is a hex digit and would be read as part of the
  // escape. CR NUL loses its NUL here because this codec has not agreed on binary with its peer.
  const Case cases[] = {
      {"plain", "plain", ""},
      {"a" + S({kIac, kIac}) + "b",
       "a\xFF"
       "b",
       ""},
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
  // One byte per call makes every command straddle a read, so the codec has to remember between
  // calls that it is inside one. The view points at the loop variable and is good only during the
  // call.
  for (char c : stream) codec.Receive(std::string_view(&c, 1), data);
  EXPECT_EQ(data,
            "abc\xFF"
            "d");
  EXPECT_EQ(codec.TakeNetOutput(), S({kIac, kWont, kTtype}));
}

TEST(TelnetCodecTest, SendDoublesIac) {
  TelnetCodec codec(TelnetCodec::Side::kClient);
  codec.Send(
      "a\xFF"
      "b\xFF");
  EXPECT_EQ(codec.TakeNetOutput(), "a" + S({kIac, kIac}) + "b" + S({kIac, kIac}));
  // TakeNetOutput above has emptied the buffer; otherwise the same bytes would go out twice.
  EXPECT_FALSE(codec.HasNetOutput());
}

TEST(TelnetCodecTest, ClientAndServerAgreeOnBinaryAndPassEveryByte) {
  TelnetCodec client(TelnetCodec::Side::kClient);
  TelnetCodec server(TelnetCodec::Side::kServer);
  client.Start();
  EXPECT_FALSE(client.HasNetOutput());  // a client only answers
  server.Start();
  // Four commands of three bytes each: IAC, the verb and the option.
  EXPECT_EQ(server.TakeNetOutput().size(), 12u);  // WILL/DO SGA, WILL/DO BINARY
  // Replay the opening through both sides until it settles.
  server.Start();
  std::string to_client = S({kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kBinary, kIac, kDo, kBinary});
  std::string got_client, got_server;
  // Each round carries the server's bytes to the client and the answers back. The fixed count ends
  // the test even if the two sides kept answering each other.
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

  // Each byte value once. 0xFF is the critical one: Send doubles it, and Receive must turn the
  // pair back into a single byte.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  server.Send(all);
  client.Receive(server.TakeNetOutput(), got_client);
  EXPECT_EQ(got_client, all);  // binary: CR NUL too comes through as sent
  client.Send(all);
  server.Receive(client.TakeNetOutput(), got_server);
  EXPECT_EQ(got_server, all);
}

// A hostile peer: a sub-negotiation never leaks its body into the data,
// never swallows what follows it, and cannot start an option (compression
// among them) the client never agreed to.
TEST(TelnetCodecTest, SubnegotiationsFromAHostilePeerNeitherLeakNorSwallow) {
  // 1 << 20 bytes is far beyond both kMaxKeptBody (256) and kMaxHeldBody (4096), so the end must
  // be found even though the body is not stored.
  const std::string megabyte(1 << 20, 'X');
  const char kCompress2 = 86;
  // The closing IAC SE counts even where the option byte is missing. An IAC WILL inside a body
  // ends it and is then answered like any other offer. In the last case 255 stands in the option's
  // place, so it is refused as an option and does not start a new command, which leaves z as data.
  const Case cases[] = {
      {"a" + S({kIac, kSb, kTtype}) + megabyte + S({kIac, kSe}) + "b", "ab", ""},
      {"a" + S({kIac, kSb, kIac, kSe}) + "following text", "afollowing text", ""},
      {"a" + S({kIac, kSb, kIac, kIac, kIac, kSe}) + "next", "anext", ""},
      {"a" + S({kIac, kSb, kTtype, 'x', kIac, kWill, kEcho}) + "y", "ay", S({kIac, kDont, kEcho})},
      {S({kIac, kSb, kCompress2, kIac, kSe}) + "plain after", "plain after", ""},
      {S({kIac, kWill, kCompress2}), "", S({kIac, kDont, kCompress2})},
      {S({kIac, kDo, kCompress2}), "", S({kIac, kWont, kCompress2})},
      {S({kIac, kWill, kIac}) + "z", "z", S({kIac, kDont, kIac})},
  };
  for (const auto& c : cases) {
    TelnetCodec codec(TelnetCodec::Side::kClient);
    std::string data;
    codec.Receive(c.in, data);
    // The message gives the size and not the input, as one input is a megabyte long.
    EXPECT_EQ(data, c.data) << "input of " << c.in.size() << " bytes";
    EXPECT_EQ(codec.TakeNetOutput(), c.reply);
    EXPECT_FALSE(codec.InSubnegotiation());
  }
}

TEST(TelnetCodecTest, OverLongSubnegotiationSplitOverReadsIsDroppedWhole) {
  TelnetCodec codec(TelnetCodec::Side::kClient);
  std::string data;
  codec.Receive("before" + S({kIac, kSb, kTtype}), data);
  // 64 * 16384 bytes of 0xFF make 524288 escaped pairs. The count has to be even: a lone IAC left
  // over would join the first Q and end the sub-negotiation early.
  for (int i = 0; i < 64; ++i) codec.Receive(std::string(16384, static_cast<char>(kIac)), data);  // IAC IAC
  codec.Receive(std::string(999, 'Q'), data);
  codec.Receive(S({kIac, kSe}) + "after", data);
  EXPECT_EQ(data, "beforeafter");
}

TEST(TelnetCodecTest, StalledSubnegotiationGivesItsTextBack) {
  TelnetCodec codec(TelnetCodec::Side::kClient);
  std::string data;
  // The E of "Enter" stands where the option byte belongs, so it has to be given back together
  // with the body for the text to be whole.
  codec.Receive("Hello" + S({kIac, kSb}) + "Enter your name?", data);
  EXPECT_EQ(data, "Hello");
  EXPECT_TRUE(codec.InSubnegotiation());
  codec.EndStalledSubnegotiation(data);
  EXPECT_EQ(data, "HelloEnter your name?");
  codec.Receive(" more", data);
  EXPECT_EQ(data, "HelloEnter your name? more");

  // Past the bound the open body is dropped; what follows the stall is data.
  TelnetCodec flood(TelnetCodec::Side::kClient);
  std::string got;
  // One byte over the limit loses the whole body: nothing is given back, not even the first 4096
  // bytes.
  flood.Receive(S({kIac, kSb, kTtype}) + std::string(TelnetCodec::kMaxHeldBody + 1, 'F'), got);
  flood.EndStalledSubnegotiation(got);
  flood.Receive("prompt?", got);
  EXPECT_EQ(got, "prompt?");
}

TEST(TelnetCodecTest, ComPortOptionIsOfferedAndItsBodiesKept) {
  constexpr char kComPort = 44;
  TelnetCodec codec(TelnetCodec::Side::kClient, true);
  codec.Start();
  EXPECT_EQ(codec.TakeNetOutput(), S({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPort}));
  std::string data;
  // The agreement and the first body come in one read, so the DO must take effect before the body
  // after it is reached. The kept bodies start after the option byte, and the doubled IAC in the
  // second counts as one 0xFF.
  codec.Receive(S({kIac, kDo, kComPort, kIac, kSb, kComPort, 107, '\x80', kIac, kSe}) + "d" +
                    S({kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, 0, kIac, kSe}),
                data);
  EXPECT_TRUE(codec.ComPortAgreed());
  EXPECT_EQ(data, "d");
  auto bodies = codec.TakeComPortBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], S({107, '\x80'}));
  EXPECT_EQ(bodies[1], S({101, 0, 0, '\xFF', 0}));
  // The 0xFF in the value is doubled, while the IAC SE that closes the frame is not.
  codec.SendComPort(S({5, '\xFF'}));
  EXPECT_EQ(codec.TakeNetOutput(), S({kIac, kSb, kComPort, 5, kIac, kIac, kIac, kSe}));

  TelnetCodec refused(TelnetCodec::Side::kClient, true);
  refused.Start();
  refused.TakeNetOutput();
  refused.Receive(S({kIac, kDont, kComPort, kIac, kSb, kComPort, 107, 0, kIac, kSe}), data);
  EXPECT_TRUE(refused.ComPortRefused());
  EXPECT_FALSE(refused.ComPortAgreed());

  // Its own offer echoed back (a raw TCP port whose modem echoes): no
  // agreement, however often it comes round.
  TelnetCodec echoed(TelnetCodec::Side::kClient, true);
  echoed.Start();
  std::string bytes = echoed.TakeNetOutput();
  // The echo brings back WILL, but a client's agreement is the server's DO. Several rounds are
  // needed because a DO sent in answer to that WILL would itself come back and look like an
  // agreement.
  for (int round = 0; round < 4 && !bytes.empty(); ++round) {
    echoed.Receive(bytes, data);
    bytes = echoed.TakeNetOutput();
  }
  EXPECT_FALSE(echoed.ComPortAgreed());

  // A codec that does not use the option refuses it and keeps no body.
  TelnetCodec plain(TelnetCodec::Side::kClient);
  plain.Receive(S({kIac, kDo, kComPort, kIac, kSb, kComPort, 107, 0, kIac, kSe}), data);
  EXPECT_EQ(plain.TakeNetOutput(), S({kIac, kWont, kComPort}));
  EXPECT_TRUE(plain.TakeComPortBodies().empty());
}

}  // namespace
}  // namespace cirra::testing
