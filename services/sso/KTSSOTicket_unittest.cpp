/*
 * Tests the ticket's byte ownership and the account record's rules: refused byte sets keep the old
 * block, copies own separate blocks that outlive changes to the original, a move empties its
 * source, Clear zeroes every field, and texts are capped at 255 characters.
 */
#include "services/sso/KTSSOTicket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using KTSSO::KT_VUTICKET;

const uint8_t kBytes[] = {1, 2, 3, 4, 5};

// Returned by value, so each test's ticket owns a fresh 5-byte block; a failed SetTicketBytes is
// reported inside the helper.
KT_VUTICKET TicketWithBytes(const std::vector<uint8_t>& bytes) {
  KT_VUTICKET ticket;
  ticket.account.account_number = 10001;
  ticket.account.account_type = 1;
  ticket.account.SetAccountText(L"10001");
  ticket.application = 158;
  EXPECT_TRUE(ticket.SetTicketBytes(bytes.data(), bytes.size()));
  return ticket;
}

TEST(KTSSOTicketTest, RefusedTicketBytesKeepThePreviousOnes) {
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t length;
  };
  static const uint8_t kOther[] = {9, 9};
  // 65536 bytes is one past the largest length a 16-bit ticket_length holds.
  std::vector<uint8_t> too_long(65536, 7);
  const Case cases[] = {
      {"no data", nullptr, 3},
      {"length 0", kOther, 0},
      {"longer than a 16-bit length", too_long.data(), too_long.size()},
  };
  for (const Case& c : cases) {
    // A fresh ticket per case, so one case's outcome cannot hide another's.
    KT_VUTICKET ticket = TicketWithBytes({kBytes, kBytes + 5});
    EXPECT_FALSE(ticket.SetTicketBytes(c.data, c.length)) << c.name;
    ASSERT_EQ(5u, ticket.ticket_length) << c.name;
    EXPECT_EQ(0, std::memcmp(kBytes, ticket.ticket_bytes, 5)) << c.name;
  }
}

TEST(KTSSOTicketTest, SetTicketBytesReplacesTheBlockWithACopy) {
  KT_VUTICKET ticket = TicketWithBytes({kBytes, kBytes + 5});
  // 65535 bytes, the longest length accepted.
  std::vector<uint8_t> longest(65535, 0x5A);
  ASSERT_TRUE(ticket.SetTicketBytes(longest.data(), longest.size()));
  // Changing the source after the call shows the ticket holds its own copy.
  longest[0] = 0;
  EXPECT_EQ(65535, ticket.ticket_length);
  EXPECT_EQ(0x5A, ticket.ticket_bytes[0]);
}

TEST(KTSSOTicketTest, EveryHolderOwnsItsOwnBytes) {
  KT_VUTICKET original = TicketWithBytes({kBytes, kBytes + 5});
  KT_VUTICKET copy(original);
  KT_VUTICKET assigned;
  assigned = original;
  for (const KT_VUTICKET* holder : {&copy, &assigned}) {
    ASSERT_EQ(5u, holder->ticket_length);
    // Distinct pointers show a deep copy and not a shared block.
    EXPECT_NE(original.ticket_bytes, holder->ticket_bytes);
    EXPECT_EQ(10001u, holder->account.account_number);
    EXPECT_STREQ(L"10001", holder->account.account_text);
    EXPECT_EQ(158u, holder->application);
  }
  // What the link does to its own ticket later (a new ticket, a logout) leaves the copies whole.
  const uint8_t next[] = {7, 7};
  // Replacing and then clearing the original frees its block; the copies' bytes must survive both.
  original.SetTicketBytes(next, 2);
  original.Clear();
  EXPECT_EQ(0, std::memcmp(kBytes, copy.ticket_bytes, 5));
  EXPECT_EQ(0, std::memcmp(kBytes, assigned.ticket_bytes, 5));

  KT_VUTICKET moved(std::move(copy));
  // The move leaves its source with no bytes and length 0, so checking it here is well defined.
  EXPECT_EQ(nullptr, copy.ticket_bytes);
  EXPECT_EQ(0u, copy.ticket_length);
  EXPECT_EQ(5u, moved.ticket_length);
}

TEST(KTSSOTicketTest, ClearZeroesEveryField) {
  KT_VUTICKET ticket = TicketWithBytes({kBytes, kBytes + 5});
  ticket.account.SetNickname(L"nick");
  ticket.Clear();
  EXPECT_EQ(nullptr, ticket.ticket_bytes);
  EXPECT_EQ(0u, ticket.ticket_length);
  EXPECT_EQ(0u, ticket.application);
  EXPECT_EQ(0u, ticket.account.account_number);
  EXPECT_EQ(0u, ticket.account.account_type);
  EXPECT_STREQ(L"", ticket.account.account_text);
  EXPECT_STREQ(L"", ticket.account.nickname);
}

TEST(KTSSOTicketTest, OnlyCompleteAccountsAreValid) {
  struct Case {
    uint8_t type;
    uint32_t number;
    const wchar_t* text;
    bool valid;
  };
  const Case cases[] = {
      {1, 10001, L"10001", true}, {2, 10001, L"a@b", true}, {0, 10001, L"10001", false},
      {1, 0, L"10001", false},    {1, 10001, L"", false},
  };
  for (const Case& c : cases) {
    SSOAccountInfo info;
    info.account_type = c.type;
    info.account_number = c.number;
    info.SetAccountText(c.text);
    EXPECT_EQ(c.valid, info.IsValid()) << int(c.type) << " " << c.number;
  }
}

TEST(KTSSOTicketTest, TextsAreCutTo255Characters) {
  SSOAccountInfo info;
  const std::wstring long_text(300, L'x');
  // 300 characters go in; 255 stay, leaving room for the terminator among 256.
  info.SetAccountText(long_text.c_str());
  info.SetNickname(long_text.c_str());
  EXPECT_EQ(255u, std::wcslen(info.account_text));
  EXPECT_EQ(255u, std::wcslen(info.nickname));
  // A null text empties the field.
  info.SetAccountText(nullptr);
  EXPECT_STREQ(L"", info.account_text);
}

}  // namespace
