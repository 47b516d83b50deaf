/*
 * Tests that pin the IPC wire format: a 44-byte little-endian header followed by the body, how a
 * sequence is built from an address and a counter, how status and ordinary replies are formed, how
 * a message parses while its bytes arrive in pieces, and how addresses are written as text and
 * parsed back.
 */
#include "services/ipc/IpcMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace IPC {
namespace {

// The header's byte image: every field little-endian at its offset, nothing in between.
TEST(IpcMessageTest, RequestHeaderHasTheWireLayout) {
  // Three body bytes, so the total size comes to 44 + 3 = 47.
  const char body[] = "abc";
  // The fourth argument is the target and the fifth the source, matching the first two 12-byte
  // groups of the expected bytes.
  auto request = BuildIpcRequest(30000, body, 3, IpcAddress{1, 0, 0}, IpcAddress{0, 1, 0x1234}, 0x00010001, true);
  // Field widths are 12 + 12 + 4 + 4 + 4 + 2 + 2 + 4 = 44 header bytes, then the body.
  const uint8_t expected[] = {
      0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                // target /1/0/0
      0, 0, 0, 0, 0x01, 0, 0, 0, 0x34, 0x12, 0, 0,          // source /0/1/0x1234
      0x30, 0x75, 0, 0,                                     // id 30000
      47, 0, 0, 0,                                          // total size 44 + 3
      0x01, 0x00, 0x01, 0x00,                               // sequence 0x00010001
      0, 0,                                                 // reply flag
      1, 0,                                                 // wants reply
      0, 0, 0, 0,                                           // result
      'a', 'b', 'c'};
  // This is an ASSERT so that the memcmp below never reads past the end of raw().
  ASSERT_EQ(sizeof expected, request->raw().size());
  EXPECT_EQ(0, memcmp(expected, request->raw().data(), sizeof expected));
  EXPECT_EQ(3u, request->body_length());
  EXPECT_EQ(30000u, request->message_id());
  EXPECT_EQ(0x00010001u, request->sequence());
}

// The top half of the sequence comes from the first two address parts, and the third part never
// shows. For example, {0,3,7} with counter 0xFFFF gives 0x0003FFFF, and the hub {1,0,0} with
// counter 2 gives 0x01000002.
TEST(IpcMessageTest, SequenceIsTheAddressOverTheLowSixteenBitsOfTheCounter) {
  struct Case {
    IpcAddress own;
    uint32_t counter;
    uint32_t sequence;
  } cases[] = {
      {{0, 1, 4242}, 1, 0x00010001},        // Lumo's first request in session 1
      {{0, 1, 4242}, 0x12345, 0x00012345},  // the counter's upper bits never show
      {{0, 3, 7}, 0xFFFF, 0x0003FFFF},
      {{1, 0, 0}, 2, 0x01000002},           // the hub
  };
  for (const Case& c : cases) EXPECT_EQ(c.sequence, MakeIpcSequence(c.own, c.counter)) << c.counter;
}

// A status reply goes back the way the request came: its addresses are swapped and its sequence is
// copied. It is a bare 44-byte header with the reply flag set, wants_reply cleared, and no body.
TEST(IpcMessageTest, StatusReplySwapsTheRequestsAddressesAndCarriesTheResult) {
  auto request = BuildIpcRequest(30000, "xy", 2, IpcAddress{0, 1, 200}, IpcAddress{0, 1, 100}, 0x00010007, true);
  auto status = BuildStatusReply(request->header(), 0x80000003);
  const IpcHeader h = status->header();
  EXPECT_EQ((IpcAddress{0, 1, 100}), h.target);
  EXPECT_EQ((IpcAddress{0, 1, 200}), h.source);
  EXPECT_EQ(IPC_MSG_REPLY, h.message_id);
  EXPECT_EQ(44u, h.total_size);
  EXPECT_EQ(44u, status->raw().size());
  EXPECT_EQ(0x00010007u, h.sequence);
  EXPECT_EQ(1, h.reply_flag);
  EXPECT_EQ(0, h.wants_reply);
  EXPECT_EQ(0x80000003u, h.result);
  EXPECT_EQ(nullptr, status->body());
}

// The arguments are sequence, target, source, message id, body, length and wants_reply. The total
// size is 44 + 2 = 46, and the result stays 0.
TEST(IpcMessageTest, OrdinaryReplyKeepsTheRequestsIdAndItsWantsReply) {
  auto reply = BuildIpcReply(0x00010009, IpcAddress{0, 1, 100}, IpcAddress{1, 0, 0}, 30000, "ok", 2, true);
  const IpcHeader h = reply->header();
  EXPECT_EQ(30000u, h.message_id);
  EXPECT_EQ(1, h.reply_flag);
  EXPECT_EQ(1, h.wants_reply);
  EXPECT_EQ(0u, h.result);
  EXPECT_EQ(46u, h.total_size);
  EXPECT_EQ("ok", std::string(reinterpret_cast<const char*>(reply->body()), reply->body_length()));
}

// Forty-three bytes is one short of a header, so every accessor still reads zero or null. The
// total size is 44 + 4 = 48.
TEST(IpcMessageTest, FieldsAppearOnceTheHeaderIsCompleteAndTheBodyNeverPassesTheTotalSize) {
  auto request = BuildIpcRequest(5, "body", 4, kHubAddress, IpcAddress{0, 1, 2}, 77, false);
  IpcMessage message;
  message.Append(request->raw().data(), 43);
  EXPECT_FALSE(message.has_header());
  EXPECT_EQ(0u, message.message_id());
  EXPECT_EQ(0u, message.body_length());
  EXPECT_EQ(nullptr, message.body());
  message.Append(request->raw().data() + 43, request->raw().size() - 43);
  EXPECT_EQ(5u, message.message_id());
  EXPECT_EQ(48u, message.total_size());
  EXPECT_EQ(77u, message.sequence());
  EXPECT_EQ(4u, message.body_length());
  message.Append("trailing", 8);  // more bytes than the header announces are not body
  EXPECT_EQ(4u, message.body_length());
}

// The third part prints as signed, so 0xFFFFFFFF appears as -1, and a null address prints as all
// zeros. Parsing needs exactly three slash-led decimal parts with nothing else in them. Both -1
// and 4294967295 give 0xFFFFFFFF, while 4294967296 is refused.
TEST(IpcAddressTest, TextFormAndParsing) {
  EXPECT_EQ(L"/1/0/0", IpcAddressToText(kHubAddress));
  EXPECT_EQ(L"/0/0/0", IpcAddressToText(nullptr));
  EXPECT_EQ(L"/0/1/-1", IpcAddressToText(IpcAddress{0, 1, 0xFFFFFFFF}));

  struct Case {
    const wchar_t* text;
    bool ok;
    IpcAddress address;
  } cases[] = {
      {L"/1/0/0", true, {1, 0, 0}},
      {L"/0/1/4242", true, {0, 1, 4242}},
      {L"/0/1/-1", true, {0, 1, 0xFFFFFFFF}},
      {L"/0/1/4294967295", true, {0, 1, 0xFFFFFFFF}},
      {L"/0/1", false, {}},
      {L"/0/1/2/3", false, {}},
      {L"0/1/2", false, {}},
      {L"/0/1/2x", false, {}},
      {L"/0//2", false, {}},
      {L"/0/1/4294967296", false, {}},
      {L"/0/ 1/2", false, {}},
      {L"", false, {}},
  };
  for (const Case& c : cases) {
    // Preset to 9s so that a successful parse has to overwrite every part.
    IpcAddress parsed{9, 9, 9};
    EXPECT_EQ(c.ok, ParseIpcAddress(c.text, &parsed)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.address, parsed) << c.text;
    }
  }
  // Null text must fail and leave the output exactly as it was.
  IpcAddress untouched{9, 9, 9};
  EXPECT_FALSE(ParseIpcAddress(nullptr, &untouched));
  EXPECT_EQ((IpcAddress{9, 9, 9}), untouched);
}

}  // namespace
}  // namespace IPC
