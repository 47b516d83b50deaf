#pragma once

#include <cstdint>
#include <vector>

// Secrets kept on disk are sealed with the user's data protection (DPAPI, user scope): only the
// same Windows user on the same machine can open them again. Any thread.

// Seals `plain` (empty gives empty). False, with nothing in `sealed`, when the protection fails,
// so a caller never stores the clear bytes by mistake.
bool ProtectBytes(const std::vector<uint8_t>& plain, std::vector<uint8_t>* sealed);

// Opens sealed bytes. False (and nothing in `plain`) when they cannot be opened: another user's,
// damaged, or not sealed at all.
bool UnprotectBytes(const std::vector<uint8_t>& sealed, std::vector<uint8_t>* plain);
