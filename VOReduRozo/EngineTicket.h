#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The sign-on ticket as the engine sees it. Sign-on owns the record; the engine copies it whole
// at login and reads three of its fields: the account number, the ticket length and the ticket
// bytes (the credential the storage protocol sends as its key).
//
// Until sign-on's own record is in the tree, this header carries a stand-in with the same field
// names and copying rules; the engine reads the record only through the functions below.
namespace KTSSO {

struct KT_VUTICKET {
  struct Account {
    uint32_t account_number = 0;
  } account;
  uint32_t application = 0;
  uint16_t ticket_length = 0;
  uint8_t* ticket_bytes = nullptr;  // heap block of ticket_length bytes, or null

  KT_VUTICKET() = default;
  ~KT_VUTICKET() { Clear(); }
  KT_VUTICKET(const KT_VUTICKET& other) { *this = other; }
  KT_VUTICKET& operator=(const KT_VUTICKET& other) {
    if (this == &other) return *this;
    account = other.account;
    application = other.application;
    SetTicketBytes(other.ticket_bytes, other.ticket_length);
    return *this;
  }
  bool SetTicketBytes(const uint8_t* data, size_t length) {
    FreeBytes();
    if (!data || length == 0 || length > 0xFFFF) return false;
    ticket_bytes = new uint8_t[length];
    std::memcpy(ticket_bytes, data, length);
    ticket_length = static_cast<uint16_t>(length);
    return true;
  }
  void Clear() {
    FreeBytes();
    account = Account();
    application = 0;
  }

 private:
  void FreeBytes() {
    if (ticket_bytes) std::memset(ticket_bytes, 0, ticket_length);
    delete[] ticket_bytes;
    ticket_bytes = nullptr;
    ticket_length = 0;
  }
};

}  // namespace KTSSO

// The three fields the engine reads.
inline uint32_t TicketAccountNumber(const KTSSO::KT_VUTICKET& ticket) { return ticket.account.account_number; }

// The credential bytes; at most `limit` of them (the protocol client takes 512).
inline std::vector<uint8_t> TicketCredential(const KTSSO::KT_VUTICKET& ticket, size_t limit) {
  if (!ticket.ticket_bytes) return {};
  const size_t length = ticket.ticket_length < limit ? ticket.ticket_length : limit;
  return std::vector<uint8_t>(ticket.ticket_bytes, ticket.ticket_bytes + length);
}
