#pragma once

#include <string>

// Secrets kept in a text column: protected with the user's data protection (DPAPI, user scope),
// written as a marker followed by the protected bytes in base64. Only the same Windows user on
// the same machine can read them back. Any thread may call these.

// The marker that opens a protected value.
extern const wchar_t kProtectedTextMarker[];

// The text to store for `plain`: empty stays empty. False when the data protection fails;
// nothing is returned then, so the caller never stores the clear text by mistake.
bool ProtectText(const std::wstring& plain, std::wstring* stored);

// The plain text of a stored value. A value without the marker is an older plain value and is
// returned as it is. False (and an empty text) when a protected value cannot be read back.
bool UnprotectText(const std::wstring& stored, std::wstring* plain);

bool IsProtectedText(const std::wstring& stored);
