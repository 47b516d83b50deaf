/*
 * Feeds buffered input to the reply parser and reports each whole reply, until more bytes are
 * needed, the reply is malformed, or the socket closes.
 */
#include "network/transport/HttpClient.h"

namespace DiskNetWork {

void CHttpClient::OnInput() {
  while (!closed()) {
    switch (parser_.Parse(&input_)) {
      case CHttpReplyParser::kReplyReady:
        events_->OnHandlerHttpReply(handle_, parser_.TakeReply());
        break;
      case CHttpReplyParser::kMalformed:
        Fail();
        return;
      case CHttpReplyParser::kNeedMore:
        return;
    }
  }
}

}  // namespace DiskNetWork
