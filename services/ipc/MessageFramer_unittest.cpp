/*
 * Checks CMessageFramer against real request bytes fed in chosen read sizes. Every split of
 * headers and bodies must yield the same whole messages, numbered from 0, and a half message must
 * be released with the framer. Announced sizes outside 44 to kMaxIpcMessageSize must latch the
 * framer invalid.
 */
#include "services/ipc/MessageFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ipc/IpcMessage.h"

namespace IPC {
namespace {

// Builds a request of exactly total_size bytes whose body repeats a letter picked by id, so
// messages differ; total_size must be at least 44.
std::string Message(uint32_t id, size_t total_size) {
  const std::string body(total_size - kIpcHeaderSize, static_cast<char>('a' + id % 26));
  return BuildIpcRequest(id, body.data(), static_cast<uint32_t>(body.size()), kHubAddress, IpcAddress{0, 1, 2}, id,
                         false)
      ->raw();
}

// A header that announces `total_size` whatever follows.
std::string HeaderAnnouncing(uint32_t total_size) {
  // Overwrites the total-size field at offset 28 of a 44-byte message and leaves the rest of the
  // header valid.
  std::string header = Message(1, 44);
  memcpy(&header[28], &total_size, 4);
  return header;
}

struct Cut {
  uint32_t number;
  std::string bytes;
};

// Feeds the stream in reads of the given sizes; what came out, and the last result.
CMessageFramer::Result Feed(CIOBuffer::Allocator& allocator, const std::string& stream, std::vector<size_t> reads,
                            std::vector<Cut>* cuts) {
  // A fresh framer per call; any message still under way goes back to the allocator when the
  // framer is destroyed here.
  CMessageFramer framer(allocator);
  CMessageFramer::Result result = CMessageFramer::Result::kOk;
  size_t at = 0;
  for (size_t n : reads) {
    result = framer.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + at, n, [&](CIOBuffer* message) {
      cuts->push_back({message->sequence(), std::string(reinterpret_cast<const char*>(message->data()), message->used())});
      message->Release();
    });
    at += n;
  }
  return result;
}

TEST(MessageFramerTest, CutsMessagesOutOfAnyReads) {
  const std::string m60 = Message(1, 60), m44 = Message(2, 44), m100 = Message(3, 100);
  struct Case {
    const char* name;
    std::string stream;
    std::vector<size_t> reads;
    std::vector<std::string> messages;
  } cases[] = {
      {"60 + 44 in one read", m60 + m44, {104}, {m60, m44}},
      {"a header over reads of 10, 20 and 14", m44, {10, 20, 14}, {m44}},
      {"a lone 44-byte message", m44, {44}, {m44}},
      {"header whole, body in two reads", m100, {44, 30, 26}, {m100}},
      {"one read ends inside the next header", m60 + m100, {70, 90}, {m60, m100}},
      {"byte by byte", m60 + m44, std::vector<size_t>(104, 1), {m60, m44}},
      {"a message and a half", m60 + m100, {110}, {m60}},
  };
  // In the last case, 110 bytes hold m60 and the first 50 bytes of m100. Only m60 comes out, and
  // the held half is freed with the framer.
  for (const Case& c : cases) {
    CIOBuffer::Allocator allocator(kMaxIpcMessageSize, 10);
    std::vector<Cut> cuts;
    EXPECT_EQ(CMessageFramer::Result::kOk, Feed(allocator, c.stream, c.reads, &cuts)) << c.name;
    ASSERT_EQ(c.messages.size(), cuts.size()) << c.name;
    for (size_t i = 0; i < cuts.size(); ++i) {
      EXPECT_EQ(i, cuts[i].number) << c.name;
      EXPECT_EQ(c.messages[i], cuts[i].bytes) << c.name;
    }
    EXPECT_EQ(0u, allocator.in_use_count()) << c.name;  // the half message went with the framer
  }
}

TEST(MessageFramerTest, RefusesSizesBelowTheHeaderAndAboveTheBuffer) {
  struct Case {
    uint32_t announced;
    bool refused;
  } cases[] = {
      {43, true},
      {0, true},
      {44, false},
      {kMaxIpcMessageSize, false},
      {kMaxIpcMessageSize + 1, true},
      {0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    CIOBuffer::Allocator allocator(kMaxIpcMessageSize, 10);
    std::vector<Cut> cuts;
    // The bad header is followed by a valid 44-byte message, to show that this message is not cut
    // either.
    const std::string stream = HeaderAnnouncing(c.announced) + Message(2, 44);
    CMessageFramer framer(allocator);
    const auto sink = [&](CIOBuffer* message) {
      cuts.push_back({message->sequence(), ""});
      message->Release();
    };
    const auto result = framer.Feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), sink);
    EXPECT_EQ(c.refused, result == CMessageFramer::Result::kInvalidSize) << c.announced;
    EXPECT_EQ(c.refused, framer.invalid()) << c.announced;
    if (c.refused) {
      EXPECT_TRUE(cuts.empty()) << c.announced;  // nothing behind a bad header is taken either
      EXPECT_EQ(c.announced, framer.refused_size());
      // Even a valid 44-byte header is refused now, because the invalid state sticks.
      const auto again = framer.Feed(reinterpret_cast<const uint8_t*>(stream.data()), 44, sink);
      EXPECT_EQ(CMessageFramer::Result::kInvalidSize, again);
    }
  }
}

}  // namespace
}  // namespace IPC
