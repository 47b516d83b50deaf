#pragma once

// Run-time checks for optional system functions. Any thread.

// True when this is a 32-bit process on 64-bit Windows; false when IsWow64Process is missing
// or fails.
bool IsWow64();

// True when the system's kernel32.dll exports GetLocaleInfoEx (Windows Vista and later).
// Decided on the first call and cached.
bool HasGetLocaleInfoEx();
