#include "codec.h"

#include <gtest/gtest.h>

#include "testing/fake_conn.h"

namespace kovra::server {
namespace {

using testing::FakeConn;
using testing::frame;
using testing::frame_len;

TEST(FrameRead, ReadsFramesArrivingInPieces) {
  FakeConn conn(frame(R"("Quit")") + frame("") + frame("{}"), 1);
  auto a = frame_read(conn);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, R"("Quit")");
  auto b = frame_read(conn);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, "");  // a zero length is a frame with an empty payload
  auto c = frame_read(conn);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, "{}");
  auto end = frame_read(conn);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().message, "failed to fill whole buffer");
}

TEST(FrameRead, LengthLimit) {
  {
    FakeConn conn(frame_len(kMaxFrame + 1) + std::string(16, 'x'));
    auto r = frame_read(conn);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "frame too large");
    EXPECT_EQ(conn.consumed(), 4u);  // none of the payload is read
  }
  {
    std::string payload(kMaxFrame, 'a');
    FakeConn conn(frame(payload), 1 << 20);
    auto r = frame_read(conn);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), kMaxFrame);
  }
}

TEST(FrameRead, EndOrFailureInsideAFrame) {
  {
    FakeConn conn(std::string("\x05\x00", 2));
    EXPECT_EQ(frame_read(conn).error().message, "failed to fill whole buffer");
  }
  {
    FakeConn conn(frame_len(10) + "abc");
    EXPECT_EQ(frame_read(conn).error().message, "failed to fill whole buffer");
  }
  {
    FakeConn conn(frame("hello"));
    conn.fail_at = 6;
    EXPECT_EQ(frame_read(conn).error().message, "read failed");
  }
}

TEST(FrameRead, BufferGrowsWithArrivingBytesNotTheAnnouncedLength) {
  // A client announcing the largest frame and sending a few bytes never
  // gets the server to hand a megabyte-sized read buffer to the transport.
  FakeConn conn(frame_len(kMaxFrame) + "abc", 1 << 20);
  EXPECT_FALSE(frame_read(conn).ok());
  EXPECT_LE(conn.max_buf, 64u * 1024u);
}

}  // namespace
}  // namespace kovra::server
