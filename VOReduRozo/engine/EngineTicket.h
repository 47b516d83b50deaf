#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/sso/KTSSOTicket.h"

// The sign-on ticket as the engine sees it. Sign-on owns the record (services/sso/KTSSOTicket.h);
// the engine copies it whole at login (every copy owns its bytes) and reads three of its fields:
// the account number, the ticket length and the ticket bytes (the credential the storage
// protocol sends as its key), only through the functions below.

// The three fields the engine reads.
inline uint32_t TicketAccountNumber(const KTSSO::KT_VUTICKET& ticket) { return ticket.account.account_number; }

// The credential bytes; at most `limit` of them (the protocol client takes 512).
inline std::vector<uint8_t> TicketCredential(const KTSSO::KT_VUTICKET& ticket, size_t limit) {
  if (!ticket.ticket_bytes) return {};
  const size_t length = ticket.ticket_length < limit ? ticket.ticket_length : limit;
  return std::vector<uint8_t>(ticket.ticket_bytes, ticket.ticket_bytes + length);
}
