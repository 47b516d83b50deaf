#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether the upload road read one content of a file, and not a file caught while it was being
// written. LookAtFile touches the disk; ChangedWhileRead is pure. Any thread.

// A file's size and last-write time (FILETIME as a 64-bit count of 100 ns) at one moment.
struct FileLook {
  uint64_t size = 0;
  uint64_t write_time = 0;
};

// The file's size and last-write time, each read through a handle of its own, as the upload road
// reads them before it hashes the file; false when the file cannot be opened.
bool LookAtFile(const std::wstring& path, FileLook* look);

// True when the bytes read may be no content anybody wrote: the file's size or last-write time
// differ between the look taken before the read and the one after it, or a read took another
// length than the file had (`hashed`: the bytes the digests cover; `copied`: the bytes of the
// copy the upload sends). A write keeps the last-write time it set when it began while its bytes
// are still landing, so a file read half-written often shows the same time before and after:
// only the lengths give it away.
bool ChangedWhileRead(const FileLook& before, const FileLook& after, uint64_t hashed, uint64_t copied);

// True when another program holds the file open for writing (a copy or a download still putting
// its bytes in, a program keeping it locked): it cannot be opened for reading with writers
// denied. A copy that sets the file's length first and fills it in afterwards shows the same
// size and time all the while; only this tells that it is not done.
bool BeingWritten(const std::wstring& path);

// Reads the whole file into `content` through one handle that denies writers while it is open, so
// no write lands during the read: the bytes are one content of the file, ready to be hashed and
// sent as they are. At most `limit` + 1 bytes are read (a file grown past what its look said
// shows as a length that differs). False when the file cannot be opened (a writer holds it: see
// BeingWritten) or read.
bool ReadWholeFile(const std::wstring& path, uint64_t limit, std::vector<uint8_t>* content);

// Copies the file to `target` (made anew) through the same kind of handle: writers are kept out
// while it copies, and the file may still be renamed or deleted meanwhile, so an editor's safe
// save (which renames the file it replaces) never fails because the engine is copying it. The
// system's CopyFileW under Wine shares no delete with the file it copies. False when the file
// cannot be opened or the copy cannot be written whole (a part written is removed).
bool CopyForUpload(const std::wstring& path, const std::wstring& target);
