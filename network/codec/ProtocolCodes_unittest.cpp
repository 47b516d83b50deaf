/*
 * Checks the name lookups at the edges of each table: first and last listed numbers, numbers in
 * the gaps between runs, numbers just outside the ranges and a negative command id, for the narrow
 * text and, in samples, the wide one. The odd spellings are asserted as they stand, since the name
 * text and the enumerator come from one entry.
 */
#include "network/codec/ProtocolCodes.h"

#include <gtest/gtest.h>

namespace {
namespace protocol_codes_test {

using namespace DiskNetWork;

TEST(ProtocolCodesTest, CommandNames) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {
      {128, "CMD_LOGIN_REQ"},         {170, "CMD_CONT_UPDLOAD_REQ"}, {173, "CMD_HEART_BEAT_REQ"},
      {174, "CMD_NOTIFY_CHANGE_REQ"}, {131, "Invalid Cmd Types!\n"}, {127, "Invalid Cmd Types!\n"},
      {175, "Invalid Cmd Types!\n"},  {0, "Invalid Cmd Types!\n"},   {-1, "Invalid Cmd Types!\n"},
  };
  // 127 and 175 sit just outside 128 to 174, 131 lies inside that range but is unlisted, and 0 and
  // -1 test the low end.
  for (const Case& c : cases) EXPECT_STREQ(c.name, CmdTypeName(c.id)) << c.id;
  EXPECT_STREQ(L"CMD_CONT_UPDLOAD_REQ", CmdTypeNameW(170));
  EXPECT_STREQ(L"Invalid Cmd Types!\n", CmdTypeNameW(131));
}

TEST(ProtocolCodesTest, KeyNames) {
  struct Case {
    int key;
    const char* name;
  } cases[] = {
      {17, "KEY_UIN"},
      {89, "KEY_DWONLOAD_SERVER_PORT"},
      {79, "KEY_MAX_INDEX_PE_RDIR"},
      {106, "KEY_HEARTBEAT_SLICE_TIME"},
      {16, "UnknownKey"},
      {84, "UnknownKey"},
      {91, "UnknownKey"},
      {107, "UnknownKey"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name, KeyName(c.key)) << c.key;
  EXPECT_STREQ(L"KEY_DWONLOAD_SERVER_PORT", KeyNameW(89));
  EXPECT_STREQ(L"UnknownKey", KeyNameW(84));
  // The enumerators carry the table numbers, so the enum and the name lookup agree.
  EXPECT_EQ(89, KEY_DWONLOAD_SERVER_PORT);
  EXPECT_EQ(170, CMD_CONT_UPDLOAD_REQ);
}

TEST(ProtocolCodesTest, ServerAndNetCodeNames) {
  EXPECT_STREQ("ERR_OK", ServerErrorName(0));
  EXPECT_STREQ("ERR_CONT_UPLOAD_COMPELET", ServerErrorName(26));
  EXPECT_STREQ("ERR_NOT_EXIST_FILE_NAME", ServerErrorName(221));
  // 6 and 17 bound the first gap, 32 and 209 the second, and 222 is one past the last code.
  for (unsigned code : {6u, 17u, 32u, 209u, 222u}) {
    EXPECT_STREQ("Invalid Server Error Code", ServerErrorName(code)) << code;
  }
  EXPECT_STREQ("NET_OK", NetErrorName(0));
  EXPECT_STREQ("NET_TRANSFER_ERROR", NetErrorName(14));
  EXPECT_STREQ("NET_SERVER_OK", NetErrorName(200));
  // 15 and 199 bound the gap before 200, and 255 is the value of kNotConnected, which has no NET
  // name.
  for (unsigned code : {15u, 199u, 255u}) EXPECT_STREQ("Unknown Net Error Code!", NetErrorName(code)) << code;
  EXPECT_STREQ(L"NET_USER_CLOSED", NetErrorNameW(10));
  EXPECT_STREQ(L"Invalid Server Error Code", ServerErrorNameW(6));
}

}  // namespace protocol_codes_test
}  // namespace
