#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The records sign-on produces and hands on: one account as the login control names it, the
// saved-account entry the login windows list, and the ticket the engine's login consumes.
// The engine includes this header. Plain data; whoever holds a record uses it on one thread.

// One account. Zeroed by its constructor.
struct SSOAccountInfo {
  static const size_t kTextCapacity = 256;  // characters, terminator included

  uint8_t account_type;                   // 0 empty; 1 and 2 are accounts the control can log out
  wchar_t account_text[kTextCapacity];    // the account as typed or shown
  uint32_t account_number;
  wchar_t nickname[kTextCapacity];

  SSOAccountInfo();

  // Copy at most 255 characters and terminate; null copies nothing (an empty text).
  void SetAccountText(const wchar_t* text);
  void SetNickname(const wchar_t* text);

  // Only valid entries go into the lists handed to the windows: a type above 0, a number above
  // 0 and a non-empty account text.
  bool IsValid() const;
};

// One saved account as the login windows list it.
struct SSOSavedAccountInfo {
  uint32_t saved_password;  // 1 when the entry holds a remembered password
  SSOAccountInfo account;

  SSOSavedAccountInfo() : saved_password(0) {}
};

namespace KTSSO {

// The sign-on ticket: the account it was issued to, the application value and the service
// ticket bytes (the credential the storage protocol sends as its key).
//
// The record owns its byte block, and every copy owns a block of its own: copying deep-copies
// the bytes, so a holder (the engine's login, a task posted to another thread) keeps valid
// bytes whatever the login control does with its own ticket afterwards. Copy it with its copy
// constructor or assignment, never with memcpy. The bytes are a credential: never log them.
struct KT_VUTICKET {
  SSOAccountInfo account;
  uint32_t application;   // 158 for this program, set from the link on every ticket
  uint16_t ticket_length;
  uint8_t* ticket_bytes;  // heap block of ticket_length bytes, or null

  KT_VUTICKET();
  ~KT_VUTICKET();
  KT_VUTICKET(const KT_VUTICKET& other);
  KT_VUTICKET& operator=(const KT_VUTICKET& other);
  KT_VUTICKET(KT_VUTICKET&& other) noexcept;
  KT_VUTICKET& operator=(KT_VUTICKET&& other) noexcept;

  // Replaces the ticket bytes with a copy of `length` bytes. Refused (false, the previous bytes
  // kept) without data, for length 0 and above 65535 bytes, and when no memory is left.
  bool SetTicketBytes(const uint8_t* data, size_t length);

  // Wipes and frees the bytes and zeroes every field.
  void Clear();

 private:
  void FreeBytes();
};

}  // namespace KTSSO

// The layouts the windows and the engine were written against (checked on the 32-bit build,
// the one the product ships).
#if !defined(_WIN64)
static_assert(sizeof(SSOAccountInfo) == 1032, "SSOAccountInfo is 1032 bytes");
static_assert(sizeof(SSOSavedAccountInfo) == 1036, "a saved-account entry is 1036 bytes");
static_assert(sizeof(KTSSO::KT_VUTICKET) == 1044, "KT_VUTICKET is 1044 bytes");
static_assert(offsetof(KTSSO::KT_VUTICKET, application) == 1032 &&
                  offsetof(KTSSO::KT_VUTICKET, ticket_length) == 1036 &&
                  offsetof(KTSSO::KT_VUTICKET, ticket_bytes) == 1040,
              "ticket fields follow the account");
#endif
static_assert(offsetof(SSOAccountInfo, account_text) == 2 && offsetof(SSOAccountInfo, account_number) == 516 &&
                  offsetof(SSOAccountInfo, nickname) == 520,
              "account fields in order");
