/*
 * Fetches one HTTP URL at a time on a detached worker thread into a temporary file and reports
 * each step back to the thread that created the downloader. Download builds a shared Job (window,
 * URL, size limit, temp path) and starts Fetch, which connects, follows redirects and streams the
 * body through ReceiveBody. Post wraps each step in a heap DownloadNotice posted to the
 * message-only window. WindowProc takes ownership of each notice, and Deliver forwards it to the
 * sink, filtered by the mask, only while its job is still job_. The Job's mutex orders
 * cancellation against the end notice, so whichever side comes second deletes the temporary file.
 */
#include "services/sso/httpdownload/WNHttpDownload.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Util/BlockingHttpClient.h"
#include "Util/CodePage.h"
#include "Util/WindowClass.h"

namespace {

// Private message whose lparam carries a DownloadNotice that the receiver must delete.
const UINT kNoticeMessage = WM_APP + 7;
const wchar_t kWindowClass[] = L"LumoHttpDownloadNotices";
const uint32_t kTimeoutMs = 15000;
// Checked as redirects == kMaxRedirects before following, so five redirects are followed and a
// redirect in the sixth answer fails with kDownloadErrorRedirects.
const int kMaxRedirects = 5;
// A progress notice is posted once at least this much more has arrived; with 64 KiB reads, a 200
// KiB body reports at 64, 128 and 192 KiB, and once more at 200 KiB when it ends.
const uint64_t kProgressStep = 64 * 1024;

enum class NoticeKind { kConnecting, kConnected, kStarted, kProgress, kRedirected, kFinished, kFailed };

// With a unique number of 0, GetTempFileNameW creates an empty file with a "wnd" prefix; an empty
// result makes Download return FALSE.
std::wstring NewTemporaryFile() {
  wchar_t folder[MAX_PATH] = {};
  wchar_t path[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"wnd", 0, path)) return std::wstring();
  return path;
}

// Other statuses, 304 among them, fall through to the non-200 branch of Fetch and end as kFinished
// carrying the status.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Shared through shared_ptr so that the worker, queued notices and the downloader can outlive one
// another; window, url, temp_path and max_bytes are set before the thread starts and only read
// after, while lock guards cancelled and done.
struct CWNHttpDownload::Job {
  std::mutex lock;
  bool cancelled = false;
  bool done = false;
  HWND window = nullptr;
  std::string url;
  std::wstring temp_path;
  uint64_t max_bytes = 0;
};

// For kStarted, first is the declared length or 0; for kProgress, first and second are received
// and total; text is the redirect URL. Holding the job keeps it alive while queued and lets
// Deliver compare it with job_.
struct DownloadNotice {
  std::shared_ptr<CWNHttpDownload::Job> job;
  NoticeKind kind = NoticeKind::kConnecting;
  uint64_t first = 0;
  uint64_t second = 0;
  DWORD error = 0;
  std::wstring text;
};

namespace {

using Job = CWNHttpDownload::Job;

// Queues a notice for the downloader's thread unless the download was cancelled. The last notice
// marks the job done; a cancelled job deletes its own file.
void Post(const std::shared_ptr<Job>& job, NoticeKind kind, uint64_t first = 0, uint64_t second = 0, DWORD error = 0,
          const std::wstring& text = std::wstring()) {
  // The lock is held across PostMessageW, so CancelDownload either sees done already set or this
  // call sees cancelled, and the file is deleted exactly once.
  std::lock_guard<std::mutex> hold(job->lock);
  const bool last = kind == NoticeKind::kFinished || kind == NoticeKind::kFailed;
  if (job->cancelled) {
    if (last) DeleteFileW(job->temp_path.c_str());
    return;
  }
  if (last) job->done = true;
  DownloadNotice* notice = new DownloadNotice;
  notice->job = job;
  notice->kind = kind;
  notice->first = first;
  notice->second = second;
  notice->error = error;
  notice->text = text;
  if (!PostMessageW(job->window, kNoticeMessage, 0, reinterpret_cast<LPARAM>(notice))) delete notice;
}

bool Cancelled(const std::shared_ptr<Job>& job) {
  std::lock_guard<std::mutex> hold(job->lock);
  return job->cancelled;
}

// The body into the job's file; false when the connection or the file failed.
bool ReceiveBody(const std::shared_ptr<Job>& job, Http::CConnection* connection, const Http::Response& response,
                 DWORD* error) {
  // CREATE_ALWAYS truncates the empty file made by NewTemporaryFile; share mode 0 keeps others out
  // while writing.
  HANDLE file = CreateFileW(job->temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = kDownloadErrorFile;
    return false;
  }
  // Without Content-Length the total reported to the sink is 0.
  const uint64_t total = response.hasLength ? response.contentLength : 0;
  std::vector<char> chunk(64 * 1024);
  uint64_t received = 0, reported = 0;
  bool ok = true;
  for (;;) {
    const int64_t got = connection->ReadBody(chunk.data(), chunk.size());
    if (got == 0) break;
    DWORD written = 0;
    // Cancellation is polled once per chunk and ends the read like a network error; Post then
    // drops the failure notice because the job is cancelled.
    if (got < 0 || Cancelled(job)) {
      *error = kDownloadErrorNetwork;
      ok = false;
    } else if (received + uint64_t(got) > job->max_bytes) {
      *error = kDownloadErrorTooLarge;
      ok = false;
    } else if (!WriteFile(file, chunk.data(), DWORD(got), &written, nullptr) || written != DWORD(got)) {
      *error = kDownloadErrorFile;
      ok = false;
    }
    if (!ok) break;
    received += uint64_t(got);
    if (received - reported >= kProgressStep) {
      reported = received;
      Post(job, NoticeKind::kProgress, received, total);
    }
  }
  CloseHandle(file);
  // A connection that ends early fails here; a declared length of 100 with 11 bytes received gives
  // kDownloadErrorNetwork.
  if (ok && response.hasLength && received != total) {
    *error = kDownloadErrorNetwork;
    ok = false;
  }
  // The closing progress notice gives the sink received == total even for bodies under
  // kProgressStep.
  if (ok) Post(job, NoticeKind::kProgress, received, total);
  return ok;
}

// The job is taken by value so it lives as long as the thread; each exit posts exactly one
// kFinished or kFailed, and the loop repeats only after a redirect.
void Fetch(std::shared_ptr<Job> job) {
  std::string url = job->url;
  Post(job, NoticeKind::kConnecting);
  for (int redirects = 0;; ++redirects) {
    Http::Url parts;
    Http::CConnection connection;
    Http::Response response;
    // A Location that does not parse fails here just like an unreachable host.
    if (!Http::ParseUrl(url, &parts) || !connection.Connect(parts.host, parts.port, kTimeoutMs)) {
      DeleteFileW(job->temp_path.c_str());
      return Post(job, NoticeKind::kFailed, 0, 0, kDownloadErrorNetwork);
    }
    Post(job, NoticeKind::kConnected);
    if (!connection.SendHead("GET", parts.target, {}, 0) || !connection.ReadHead(&response)) {
      DeleteFileW(job->temp_path.c_str());
      return Post(job, NoticeKind::kFailed, 0, 0, kDownloadErrorNetwork);
    }
    if (IsRedirect(response.status)) {
      const std::string location = response.Header("location");
      if (redirects == kMaxRedirects || location.empty()) {
        DeleteFileW(job->temp_path.c_str());
        return Post(job, NoticeKind::kFailed, 0, 0, kDownloadErrorRedirects);
      }
      url = location;
      Post(job, NoticeKind::kRedirected, 0, 0, 0, UTF8ToWide(url));
      continue;
    }
    // A non-200 answer ends as kFinished with the HTTP status as error, so the sink tells a server
    // refusal from a transport failure; no file is kept.
    if (response.status != 200) {
      DeleteFileW(job->temp_path.c_str());
      return Post(job, NoticeKind::kFinished, 0, 0, static_cast<DWORD>(response.status));
    }
    // A declared length over the limit is refused before any body is read.
    if (response.hasLength && response.contentLength > job->max_bytes) {
      DeleteFileW(job->temp_path.c_str());
      return Post(job, NoticeKind::kFailed, 0, 0, kDownloadErrorTooLarge);
    }
    Post(job, NoticeKind::kStarted, response.hasLength ? response.contentLength : 0);
    DWORD error = 0;
    if (!ReceiveBody(job, &connection, response, &error)) {
      DeleteFileW(job->temp_path.c_str());
      return Post(job, NoticeKind::kFailed, 0, 0, error);
    }
    return Post(job, NoticeKind::kFinished, 0, 0, 0);
  }
}

}  // namespace

CWNHttpDownload::CWNHttpDownload() {
  // WindowProc finds this object through the window's GWLP_USERDATA; notices run on the thread
  // that created the window.
  window_ = CreateMessageWindow(kWindowClass, &CWNHttpDownload::WindowProc, this);
}

CWNHttpDownload::~CWNHttpDownload() {
  // Cancelling first makes the worker's later Post calls return without posting, so the drain
  // below sees every notice that will ever arrive.
  CancelDownload();
  DeleteDownloadedFile();
  if (window_) {
    MSG msg;
    // Queued notices are freed here because WindowProc will no longer run for them once the window
    // is destroyed.
    while (PeekMessageW(&msg, window_, kNoticeMessage, kNoticeMessage, PM_REMOVE)) {
      delete reinterpret_cast<DownloadNotice*>(msg.lParam);
    }
    DestroyWindow(window_);
  }
}

BOOL CWNHttpDownload::Download(const wchar_t* url, DWORD, DWORD, DWORD) {
  // A set job_ means a download is under way, so only one runs at a time; the three DWORD
  // arguments are ignored.
  if (!window_ || !url || job_) return FALSE;
  const std::string address = WideToUTF8(url);
  Http::Url parts;
  if (!Http::ParseUrl(address, &parts)) return FALSE;
  // A previous download nobody moved is deleted before a new one starts.
  DeleteDownloadedFile();
  auto job = std::make_shared<Job>();
  job->window = window_;
  job->url = address;
  job->max_bytes = max_bytes_;
  job->temp_path = NewTemporaryFile();
  if (job->temp_path.empty()) return FALSE;
  try {
    std::thread(Fetch, job).detach();
  } catch (...) {
    DeleteFileW(job->temp_path.c_str());
    return FALSE;
  }
  // job_ is set only after the thread started, so a failed start leaves the downloader ready for
  // another call.
  job_ = job;
  return TRUE;
}

void CWNHttpDownload::CancelDownload() {
  if (!job_) return;
  {
    std::lock_guard<std::mutex> hold(job_->lock);
    job_->cancelled = true;
    // A finished download whose notice was not delivered yet leaves its file to us.
    if (job_->done) DeleteFileW(job_->temp_path.c_str());
  }
  // Resetting job_ lets Download start at once and makes Deliver drop the cancelled job's queued
  // notices.
  job_.reset();
}

BOOL CWNHttpDownload::MoveDownloadFile(const wchar_t* destination, BOOL replace) {
  if (!destination || downloaded_path_.empty()) return FALSE;
  // MOVEFILE_COPY_ALLOWED lets the move cross volumes; on failure downloaded_path_ is kept, so the
  // destructor or the next Download deletes the file.
  const DWORD flags = MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(downloaded_path_.c_str(), destination, flags)) return FALSE;
  downloaded_path_.clear();
  return TRUE;
}

void CWNHttpDownload::DeleteDownloadedFile() {
  if (!downloaded_path_.empty()) DeleteFileW(downloaded_path_.c_str());
  downloaded_path_.clear();
}

LRESULT CALLBACK CWNHttpDownload::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kNoticeMessage) return DefWindowProcW(window, message, wparam, lparam);
  // The unique_ptr frees the notice even when no object is attached or Deliver returns early.
  std::unique_ptr<DownloadNotice> notice(reinterpret_cast<DownloadNotice*>(lparam));
  auto* self = reinterpret_cast<CWNHttpDownload*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) self->Deliver(notice.get());
  return 0;
}

void CWNHttpDownload::Deliver(DownloadNotice* notice) {
  // Notices of a download that was cancelled (or replaced) since are dropped.
  if (notice->job != job_) return;
  const bool last = notice->kind == NoticeKind::kFinished || notice->kind == NoticeKind::kFailed;
  if (last) {
    // downloaded_path_ is set before the sink runs, so OnDownloadFinished can read or move the
    // file; a kFinished carrying a status leaves it empty.
    if (notice->kind == NoticeKind::kFinished && notice->error == 0) downloaded_path_ = job_->temp_path;
    job_.reset();  // the sink may start the next download
  }
  if (!sink_) return;
  switch (notice->kind) {
    case NoticeKind::kConnecting:
      if (mask_ & kNoticeConnecting) sink_->OnDownloadConnecting(this);
      break;
    case NoticeKind::kConnected:
      if (mask_ & kNoticeConnected) sink_->OnDownloadConnected(this);
      break;
    case NoticeKind::kStarted:
      if (mask_ & kNoticeStarted) sink_->OnDownloadStarted(this, notice->first);
      break;
    case NoticeKind::kProgress:
      if (mask_ & kNoticeProgress) sink_->OnDownloadProgress(this, notice->first, notice->second);
      break;
    case NoticeKind::kRedirected:
      if (mask_ & kNoticeRedirected) sink_->OnDownloadRedirected(this, notice->text.c_str());
      break;
    case NoticeKind::kFinished:
      if (mask_ & kNoticeCompletion) sink_->OnDownloadFinished(this, notice->error);
      break;
    case NoticeKind::kFailed:
      if (mask_ & kNoticeCompletion) sink_->OnDownloadFailed(this, notice->error);
      break;
  }
}
