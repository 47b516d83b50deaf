#pragma once

#include <string>

// The record store's log lines. Printf-style with the Microsoft CRT dialect (in the wide form
// "%s" is a wide string). Secrets never reach these functions.
void RecordStoreLogA(const char* format, ...);
void RecordStoreLogW(const wchar_t* format, ...);

// Tests capture the lines (UTF-8) instead of the default device; nullptr restores it.
using RecordStoreLogSink = void (*)(const std::string& line);
void SetRecordStoreLogSinkForTesting(RecordStoreLogSink sink);
