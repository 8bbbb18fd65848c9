// The host receive buffer of a line that cannot be held back: bytes come out
// whole and in order however reads and takes interleave, it grows only to
// its bound, and bytes that found it full are counted at their place in the
// stream.
#include "host/lines/receive_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads `text` in as far as there is space; returns how much went in.
size_t Put(ReceiveBuffer& buffer, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    size_t space = 0;
    uint8_t* into = buffer.Space(text.size() - done, &space);
    if (space == 0) break;
    std::memcpy(into, text.data() + done, space);
    buffer.Commit(space);
    done += space;
  }
  return done;
}

std::string Get(ReceiveBuffer& buffer, size_t count) {
  std::string got(count, '\0');
  got.resize(buffer.Take(reinterpret_cast<uint8_t*>(got.data()), count));
  return got;
}

std::string Pattern(size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < from + count; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST(ReceiveBuffer, BytesComeOutInOrderThroughGrowthAndWrap) {
  ReceiveBuffer buffer;
  std::string in, out;
  // Puts and takes of uneven sizes, the buffer's level rising past its
  // first storage (growth) and falling (wrap).
  size_t next = 0;
  for (int round = 0; round < 400; ++round) {
    const size_t put = (round * 997) % 3001;
    const std::string piece = Pattern(next, put);
    ASSERT_EQ(Put(buffer, piece), put) << "round " << round;
    in += piece;
    next += put;
    out += Get(buffer, (round * 631) % (round < 200 ? 2000 : 4000));
  }
  out += Get(buffer, buffer.size());
  EXPECT_EQ(out, in);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.Dropped(), 0u);
}

TEST(ReceiveBuffer, HoldsExactlyItsBound) {
  ReceiveBuffer buffer(50000);
  const std::string text = Pattern(0, 60000);
  EXPECT_EQ(Put(buffer, text), 50000u);
  EXPECT_TRUE(buffer.full());
  size_t space = 1;
  EXPECT_EQ(buffer.Space(100, &space), nullptr);
  EXPECT_EQ(space, 0u);
  EXPECT_EQ(Get(buffer, 60000), text.substr(0, 50000));
}

TEST(ReceiveBuffer, DroppedBytesCountWhenTheBytesBeforeThemAreTaken) {
  ReceiveBuffer buffer(1000);
  ASSERT_EQ(Put(buffer, Pattern(0, 1000)), 1000u);
  buffer.Drop(300);  // arrived while full
  buffer.Drop(20);   // and more, at the same place
  EXPECT_EQ(buffer.Dropped(), 0u) << "counted only where the stream reaches the gap";
  EXPECT_EQ(Get(buffer, 600), Pattern(0, 600));
  ASSERT_EQ(Put(buffer, "after"), 5u);
  EXPECT_EQ(buffer.Dropped(), 0u);
  // A take never runs across the gap, and the one that reaches it counts it.
  EXPECT_EQ(Get(buffer, 1000), Pattern(600, 400));
  EXPECT_EQ(buffer.Dropped(), 320u);
  EXPECT_EQ(Get(buffer, 1000), "after");
  EXPECT_EQ(buffer.Dropped(), 320u);
}

TEST(ReceiveBuffer, ClearingCountsTheGapsStillAhead) {
  ReceiveBuffer buffer(100);
  ASSERT_EQ(Put(buffer, Pattern(0, 100)), 100u);
  buffer.Drop(7);
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.Dropped(), 7u);
  ASSERT_EQ(Put(buffer, "new"), 3u);
  EXPECT_EQ(Get(buffer, 10), "new");
}

}  // namespace
