#include "tools/devserver/HttpMessage.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

TEST(HttpMessageTest, RequestLinesAsTheClientWritesThem) {
  struct Case {
    const char* head;
    const char* method;
    const char* target;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"POST /fcgi-bin/ambercon?vunumber=7&VUkeylen=2&VUKey=AB HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "POST",
       "/fcgi-bin/ambercon?vunumber=7&VUkeylen=2&VUKey=AB", "/fcgi-bin/ambercon", "vunumber=7&VUkeylen=2&VUKey=AB"},
      // The heartbeat's target holds spaces: the version is the last token, not the third.
      {"POST /Request to HeartbeatServer?vunumber=7&VUKeyFrom=158 HTTP/1.1\r\n\r\n", "POST",
       "/Request to HeartbeatServer?vunumber=7&VUKeyFrom=158", "/Request to HeartbeatServer",
       "vunumber=7&VUKeyFrom=158"},
      {"GET /dov_handler/AB/x.txt HTTP/1.0\n\n", "GET", "/dov_handler/AB/x.txt", "/dov_handler/AB/x.txt", ""},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    size_t used = 0;
    ASSERT_EQ(HeadParse::kComplete, ParseRequestHead(c.head, strlen(c.head), &req, &used)) << c.head;
    EXPECT_EQ(strlen(c.head), used);
    EXPECT_EQ(c.method, req.method);
    EXPECT_EQ(c.target, req.target);
    EXPECT_EQ(c.path, req.path);
    EXPECT_EQ(c.query, req.query);
  }
}

TEST(HttpMessageTest, ClientHeadersAndBodyLength) {
  const std::string head =
      "POST /fcgi-bin/ambersingnal?vunumber=1&VUkeylen=0&VUKey= HTTP/1.1\r\n"
      "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: \r\nUser-Agent: Lumo_client\r\n"
      "Host: 127.0.0.1\r\nContent-Type: applation/octet-stream;\r\nContent-Transfe-Encoding: BINARY\r\n"
      "Content-Length: 74\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\nBODY";
  HttpRequest req;
  size_t used = 0;
  ASSERT_EQ(HeadParse::kComplete, ParseRequestHead(head.data(), head.size(), &req, &used));
  EXPECT_EQ(head.size() - 4, used);
  EXPECT_EQ(74u, req.content_length);
  ASSERT_NE(nullptr, req.Header("accept-encoding"));
  EXPECT_EQ("", *req.Header("accept-encoding"));
  EXPECT_EQ("Lumo_client", *req.Header("user-agent"));
  EXPECT_TRUE(req.KeepAlive());
}

TEST(HttpMessageTest, MalformedHeads) {
  struct Case {
    std::string head;
    HeadParse expected;
  };
  const Case cases[] = {
      {"POST /a HTTP/1.1\r\nContent-Length: 5", HeadParse::kNeedMore},
      {"POST\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a HTTP/2.0\r\n\r\n", HeadParse::kBadRequest},
      {"POST a HTTP/1.1\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a HTTP/1.1\r\nNoColon\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", HeadParse::kBadRequest},
      {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadParse::kNotImplemented},
      {"POST /a HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), HeadParse::kHeadTooLarge},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    size_t used = 0;
    EXPECT_EQ(c.expected, ParseRequestHead(c.head.data(), c.head.size(), &req, &used)) << c.head.substr(0, 60);
  }
}

TEST(HttpMessageTest, KeepAliveByVersionAndHeader) {
  struct Case {
    const char* head;
    bool keep;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    size_t used = 0;
    ASSERT_EQ(HeadParse::kComplete, ParseRequestHead(c.head, strlen(c.head), &req, &used));
    EXPECT_EQ(c.keep, req.KeepAlive()) << c.head;
  }
}

TEST(HttpMessageTest, QueryDecoding) {
  std::map<std::string, std::string> q;
  ASSERT_TRUE(ParseQuery("path=%2Fa%20b%2Fc&x=1+2&empty=&flag", &q));
  EXPECT_EQ("/a b/c", q["path"]);
  EXPECT_EQ("1+2", q["x"]);
  EXPECT_EQ("", q["empty"]);
  EXPECT_EQ(1u, q.count("flag"));
  EXPECT_FALSE(ParseQuery("a=%4", &q));
  EXPECT_FALSE(ParseQuery("a=%zz", &q));
  bool ok = false;
  EXPECT_EQ("/a b/\xC3\xA9", PercentDecode(PercentEncode("/a b/\xC3\xA9"), &ok));
  EXPECT_TRUE(ok);
}

TEST(HttpMessageTest, ResponsesAlwaysCarryContentLength) {
  HttpResponse r;
  r.status = 404;
  const std::string empty = SerializeResponse(r, true);
  EXPECT_NE(std::string::npos, empty.find("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_NE(std::string::npos, empty.find("Content-Length: 0\r\n"));
  EXPECT_NE(std::string::npos, empty.find("Connection: Keep-Alive\r\n"));
  r.body = "abc";
  EXPECT_NE(std::string::npos, SerializeResponse(r, false).find("Content-Length: 3\r\nConnection: close\r\n\r\nabc"));
}

}  // namespace
}  // namespace devserver
