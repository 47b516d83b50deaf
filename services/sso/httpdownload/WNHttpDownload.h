#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

// A small HTTP downloader with the interface the sign-on wrapper was written against: one file at
// a time, fetched on a thread of its own into a temporary file and then moved into place by the
// caller. Its notices reach the sink on the thread that made the downloader (the GUI thread),
// through a message-only window; notices of a cancelled download never arrive.

class CWNHttpDownload;

// The notices; every one has a default that ignores it.
class CWNHttpDownloadSink {
 public:
  virtual void OnDownloadConnecting(CWNHttpDownload*) {}
  virtual void OnDownloadConnected(CWNHttpDownload*) {}
  virtual void OnDownloadStarted(CWNHttpDownload*, uint64_t /*total*/) {}
  virtual void OnDownloadProgress(CWNHttpDownload*, uint64_t /*received*/, uint64_t /*total*/) {}
  virtual void OnDownloadRedirected(CWNHttpDownload*, const wchar_t* /*url*/) {}
  // The server answered: `error` is 0 when the whole body is in the downloaded file, else the
  // HTTP status.
  virtual void OnDownloadFinished(CWNHttpDownload*, DWORD /*error*/) {}
  // No answer: the connection failed, the body was cut short, too large, or not writable.
  virtual void OnDownloadFailed(CWNHttpDownload*, DWORD /*error*/) {}

 protected:
  ~CWNHttpDownloadSink() = default;
};

// Which notices reach the sink (SetEventMask); the default is all.
enum WNDownloadNotice : DWORD {
  kNoticeConnecting = 0x01,
  kNoticeConnected = 0x02,
  kNoticeStarted = 0x04,
  kNoticeProgress = 0x08,
  kNoticeRedirected = 0x10,
  kNoticeCompletion = 0x20,  // finished and failed
};

// Errors of OnDownloadFailed.
enum WNDownloadError : DWORD {
  kDownloadErrorNetwork = 1,
  kDownloadErrorTooLarge = 2,
  kDownloadErrorFile = 3,
  kDownloadErrorRedirects = 4,
};

class CWNHttpDownload {
 public:
  CWNHttpDownload();
  // Cancels a download under way and deletes a downloaded file nobody moved.
  ~CWNHttpDownload();
  CWNHttpDownload(const CWNHttpDownload&) = delete;
  CWNHttpDownload& operator=(const CWNHttpDownload&) = delete;

  void SetUIInterface(CWNHttpDownloadSink* sink) { sink_ = sink; }
  void SetEventMask(DWORD mask) { mask_ = mask; }
  // Largest body taken (default 16 MiB); a longer one fails.
  void SetMaxBytes(uint64_t bytes) { max_bytes_ = bytes; }

  // Starts fetching an "http://" URL (redirects followed up to five times). The three further
  // arguments (a date condition and flags) are not used; pass 0. Nonzero when it started; FALSE
  // for another URL form or while a download runs.
  BOOL Download(const wchar_t* url, DWORD date_low, DWORD date_high, DWORD flags);
  void CancelDownload();
  // The temporary file of the last finished download (empty before one finished).
  std::wstring GetDownloadedFilePath() const { return downloaded_path_; }
  // Moves the downloaded file to `destination` (replacing a file there when `replace`).
  BOOL MoveDownloadFile(const wchar_t* destination, BOOL replace);

  struct Job;  // what the download thread shares with this object

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Deliver(struct DownloadNotice* notice);
  void DeleteDownloadedFile();

  HWND window_ = nullptr;
  CWNHttpDownloadSink* sink_ = nullptr;
  DWORD mask_ = 0x3F;
  uint64_t max_bytes_ = 16ull * 1024 * 1024;
  std::shared_ptr<Job> job_;
  std::wstring downloaded_path_;
};
