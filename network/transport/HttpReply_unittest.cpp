/*
 * Tests for CHttpReplyParser that push wire text through its Parse and TakeReply loop in pieces of
 * varying size and check what each framed reply holds: the status, the header text, the
 * lower-cased header map, the numeric headers the parser knows and the body. They cover several
 * replies pipelined on one stream, the forms a status line may take, and the refusal of oversized
 * header blocks and unusable Content-Length values.
 */
#include "network/transport/HttpReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DiskNetWork {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Feeds `wire` in pieces of `chunk` bytes and collects every reply; false once malformed.
bool ParseAll(const std::string& wire, size_t chunk, std::vector<HttpReply>* replies) {
  // One parser and one input buffer serve every piece, so a reply split across pieces is completed
  // from the bytes that Parse left at the front of the buffer.
  CHttpReplyParser parser;
  std::vector<uint8_t> input;
  for (size_t at = 0; at < wire.size(); at += chunk) {
    const std::string piece = wire.substr(at, chunk);
    input.insert(input.end(), piece.begin(), piece.end());
    // Parse is called again after each kReplyReady because one piece can end one reply and hold
    // part or all of the next one; kNeedMore breaks out so the next piece can be appended.
    for (;;) {
      const CHttpReplyParser::Result result = parser.Parse(&input);
      if (result == CHttpReplyParser::kMalformed) return false;
      if (result == CHttpReplyParser::kNeedMore) break;
      replies->push_back(parser.TakeReply());
    }
  }
  return true;
}

const char kReply[] =
    "HTTP/1.1 200 OK\r\n"
    "Server: test\r\n"
    "Content-Length: 5\r\n"
    "\r\n"
    "hello";

TEST(HttpReplyParserTest, OneReplyWhateverTheChunking) {
  // A chunk of 1 splits every CR from its LF. sizeof kReply counts the terminating NUL, so that
  // piece is larger than the text and substr hands over the whole reply at once.
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, sizeof kReply}) {
    std::vector<HttpReply> replies;
    ASSERT_TRUE(ParseAll(kReply, chunk, &replies)) << chunk;
    ASSERT_EQ(1u, replies.size()) << chunk;
    EXPECT_EQ(200u, replies[0].status);
    EXPECT_EQ(1, replies[0].header_complete);
    EXPECT_EQ(5u, replies[0].content_length);
    EXPECT_EQ(Bytes("hello"), replies[0].body);
    // The expected text holds the header lines alone: neither the status line nor the empty
    // closing line is part of header_text.
    EXPECT_EQ("Server: test\r\nContent-Length: 5\r\n", replies[0].header_text);
  }
}

TEST(HttpReplyParserTest, PipelinedRepliesAreFramedInOrder) {
  // For three replies to come out, the bare CRLF between the second and third has to be passed
  // over rather than read as a status line.
  const std::string wire = std::string(kReply) +
                           "HTTP/1.1 404 Not Found\r\ncontent-length: 3\r\n\r\nabc" +
                           "\r\nHTTP/1.1 200 OK\r\n\r\n";  // a stray line end, then a reply without a body
  for (size_t chunk : {size_t{1}, wire.size()}) {
    std::vector<HttpReply> replies;
    ASSERT_TRUE(ParseAll(wire, chunk, &replies));
    ASSERT_EQ(3u, replies.size());
    EXPECT_EQ(Bytes("hello"), replies[0].body);
    EXPECT_EQ(404u, replies[1].status);
    EXPECT_EQ(Bytes("abc"), replies[1].body);
    EXPECT_EQ(200u, replies[2].status);
    // This reply has no Content-Length, so content_length stays 0 and the reply is ready at its
    // empty line with no body.
    EXPECT_FALSE(replies[2].HasBody());
  }
}

TEST(HttpReplyParserTest, HeaderNamesIgnoreCaseAndValuesLoseLeadingBlanks) {
  std::vector<HttpReply> replies;
  // With one byte per piece, this checks mixed-case names, a tab and a blank before a value, an
  // empty value, and a line that has no colon at all.
  ASSERT_TRUE(ParseAll("HTTP/1.1 200 OK\r\n"
                       "CoNtEnT-LeNgTh:\t 2\r\n"
                       "Message-Status: 17\r\n"
                       "MESSAGE-RESPONSE-LENGTH: 99\r\n"
                       "message-et: 1\r\n"
                       "X-Empty:\r\n"
                       "NoColon\r\n"
                       "\r\nok",
                       1, &replies));
  ASSERT_EQ(1u, replies.size());
  const HttpReply& reply = replies[0];
  EXPECT_EQ(2u, reply.content_length);
  EXPECT_EQ(17u, reply.message_status);
  EXPECT_EQ(99u, reply.response_length);
  EXPECT_EQ(1, reply.flag);
  // The map keeps the text value with its leading blanks removed, while content_length holds the
  // parsed number.
  EXPECT_EQ("2", reply.headers.at("content-length"));
  EXPECT_EQ("", reply.headers.at("x-empty"));
  // A line without a colon becomes a lower-cased name with an empty value, and the head is still
  // accepted.
  EXPECT_EQ("", reply.headers.at("nocolon"));
}

// The code may be separated by blanks or tabs. A status line with no code, or a code that is not a
// number, gives status 0 and the reply is still accepted.
TEST(HttpReplyParserTest, StatusLineForms) {
  struct Case {
    const char* line;
    uint32_t status;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0\t500\tInternal", 500},
      {"HTTP/1.1 404", 404},
      {"HTTP/1.1", 0},
      {"HTTP/1.1 abc OK", 0},
  };
  for (const Case& c : cases) {
    std::vector<HttpReply> replies;
    ASSERT_TRUE(ParseAll(std::string(c.line) + "\r\n\r\n", 3, &replies)) << c.line;
    ASSERT_EQ(1u, replies.size()) << c.line;
    EXPECT_EQ(c.status, replies[0].status) << c.line;
  }
}

TEST(HttpReplyParserTest, MalformedHeadsAreRefused) {
  // The single header line alone is longer than kMaxHeaderBytes. endless_line never ends, so its
  // refusal must come from counting the unfinished bytes, not from waiting for a line end. Pieces
  // of 1000 and 100000 bytes cross the limit across several pieces or inside one.
  const std::string big_header = "HTTP/1.1 200 OK\r\nX: " + std::string(CHttpReplyParser::kMaxHeaderBytes, 'a') + "\r\n\r\n";
  const std::string endless_line = "HTTP/1.1 200 OK\r\nX: " + std::string(CHttpReplyParser::kMaxHeaderBytes, 'a');
  // The cases are a sign, trailing junk, no digits, one above kMaxContentLength (52428800), and a
  // number too large for 64 bits.
  const char* bad_lengths[] = {"-1", "12x", "abc", "52428801", "99999999999999999999"};
  for (size_t chunk : {size_t{1000}, size_t{100000}}) {
    std::vector<HttpReply> replies;
    EXPECT_FALSE(ParseAll(big_header, chunk, &replies));
    EXPECT_FALSE(ParseAll(endless_line, chunk, &replies));
  }
  for (const char* length : bad_lengths) {
    std::vector<HttpReply> replies;
    EXPECT_FALSE(ParseAll(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n", 5, &replies))
        << length;
  }
  // The largest allowed length is accepted (the reply then waits for its body).
  std::vector<HttpReply> replies;
  // Exactly kMaxContentLength passes. No body bytes follow, so Parse keeps answering kNeedMore and
  // no reply is collected.
  EXPECT_TRUE(ParseAll("HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n", 5, &replies));
  EXPECT_TRUE(replies.empty());
}

}  // namespace
}  // namespace DiskNetWork
