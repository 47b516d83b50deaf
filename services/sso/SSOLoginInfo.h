#pragma once

#include <cstdint>
#include <string>

// What the sign-on wrapper keeps of the signed-in account for the windows: its nickname and
// number, the web ticket, and the account details that arrive after the login. Plain data.
struct SSOLoginInfo {
  static constexpr uint32_t kDetailUnknown = 0xFFFFFFFEu;    // -2: nothing asked yet
  static constexpr uint32_t kDetailRequested = 0xFFFFFFFFu;  // -1: asked, no answer (yet)

  uint32_t refresh_mask = 0;
  wchar_t nickname[20] = {};      // at most 18 characters
  wchar_t account_text[16] = {};  // the account number, "%u"
  uint32_t web_ticket_length = 0;  // 0 whenever the bytes below are not the web ticket
  uint8_t web_ticket[512] = {};
  uint32_t details[3] = {kDetailUnknown, kDetailUnknown, kDetailUnknown};
  uint32_t face_state = 0;
};

// Which parts ResetLoginInfo touches.
enum SSOLoginInfoPart : uint32_t {
  kInfoDetail1 = 1,
  kInfoDetail2 = 2,
  kInfoFaceState = 4,
  kInfoDetail3 = 8,
  kInfoWebTicket = 16,
  kInfoIdentity = 32,  // nickname, account text and web ticket
};

// Sets the masked details to `value`, clears the face state, the web ticket or the identity.
void ResetLoginInfo(SSOLoginInfo* info, uint32_t value, uint32_t mask);

// The account number an account text names: its value when the text is 1 to 10 decimal digits
// of a number from 1 to 4294967295, else 0.
uint32_t AccountNumberOf(const std::wstring& account_text);

// An account number as the face picture's file name may carry it: 5 to 10 decimal digits
// without a leading zero, from 10001 to 4294967295.
bool IsValidAccountNumberText(const std::wstring& text);

// "<shared data folder>\VUFace\<account>.png" for a valid account number text (the folder is
// made when missing); false for any other text or when the folder cannot be made.
bool BuildFacePicturePath(const std::wstring& shared_data_dir, const std::wstring& account_text, std::wstring* path);
