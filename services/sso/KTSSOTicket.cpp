/*
 * Implements the account record's setters and check and the ticket's ownership of its byte block.
 * Bytes come in only through SetTicketBytes and go only through FreeBytes, which wipes them before
 * freeing; copy, move and Clear are built on these two.
 */
#include "services/sso/KTSSOTicket.h"

#include <cstring>
#include <new>
#include <utility>

#include "services/sso/CappedText.h"

namespace {

void CopyCapped(wchar_t* out, const wchar_t* text) {
  // A null text is copied as an empty one, cut to fit 256 characters with the terminator.
  CopyCappedText(text ? std::wstring(text) : std::wstring(), SSOAccountInfo::kTextCapacity, out);
}

}  // namespace

// The record has no virtual members, so zeroing every byte empties the type, number and both
// texts.
SSOAccountInfo::SSOAccountInfo() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void SSOAccountInfo::SetAccountText(const wchar_t* text) { CopyCapped(account_text, text); }

void SSOAccountInfo::SetNickname(const wchar_t* text) { CopyCapped(nickname, text); }

bool SSOAccountInfo::IsValid() const { return account_type > 0 && account_number > 0 && account_text[0] != L'\0'; }

namespace KTSSO {

KT_VUTICKET::KT_VUTICKET() : application(0), ticket_length(0), ticket_bytes(nullptr) {}

KT_VUTICKET::~KT_VUTICKET() { FreeBytes(); }

KT_VUTICKET::KT_VUTICKET(const KT_VUTICKET& other)
    : account(other.account), application(other.application), ticket_length(0), ticket_bytes(nullptr) {
  // If the byte copy fails, this ticket ends with no bytes instead of failing the copy.
  if (other.ticket_bytes && other.ticket_length > 0) SetTicketBytes(other.ticket_bytes, other.ticket_length);
}

KT_VUTICKET& KT_VUTICKET::operator=(const KT_VUTICKET& other) {
  if (this == &other) return *this;
  // The copy exists before this ticket is touched and is then moved in, so the old block is freed
  // only once the new one is ready.
  KT_VUTICKET copy(other);
  *this = std::move(copy);
  return *this;
}

KT_VUTICKET::KT_VUTICKET(KT_VUTICKET&& other) noexcept
    : account(other.account),
      application(other.application),
      ticket_length(other.ticket_length),
      ticket_bytes(other.ticket_bytes) {
  other.ticket_bytes = nullptr;
  other.ticket_length = 0;
}

KT_VUTICKET& KT_VUTICKET::operator=(KT_VUTICKET&& other) noexcept {
  if (this == &other) return *this;
  FreeBytes();
  account = other.account;
  application = other.application;
  ticket_length = other.ticket_length;
  ticket_bytes = other.ticket_bytes;
  other.ticket_bytes = nullptr;
  other.ticket_length = 0;
  return *this;
}

bool KT_VUTICKET::SetTicketBytes(const uint8_t* data, size_t length) {
  if (!data || length == 0 || length > 0xFFFF) return false;
  // The new block is filled before the old one is freed, so a refusal keeps the old bytes, and
  // data may even point into them.
  uint8_t* block = new (std::nothrow) uint8_t[length];
  if (!block) return false;
  std::memcpy(block, data, length);
  FreeBytes();
  ticket_bytes = block;
  ticket_length = static_cast<uint16_t>(length);
  return true;
}

void KT_VUTICKET::Clear() {
  FreeBytes();
  account = SSOAccountInfo();
  application = 0;
}

void KT_VUTICKET::FreeBytes() {
  if (ticket_bytes) {
    SecureZeroMemory(ticket_bytes, ticket_length);
    delete[] ticket_bytes;
  }
  ticket_bytes = nullptr;
  ticket_length = 0;
}

}  // namespace KTSSO
