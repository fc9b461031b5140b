/*
 * Drives LiveView through Harness over in-memory streams: open registers a stream by id and path,
 * ack queues an acknowledgement, frame runs one pass, and close takes a stream out of the table.
 * The tests check which frame numbers each stream receives, the stats counters and the log
 * records, reading each event back as JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "live-view/timestamp_text.h"
#include "memory_streams.h"

namespace {

using namespace live_view_testing;
using nlohmann::json;

constexpr std::string_view kEventHead = "event: http-video-streaming\ndata: ";

// The JSON object of a frame event.
json data_of(const std::string& event) {
  EXPECT_TRUE(event.starts_with(kEventHead));
  EXPECT_TRUE(event.ends_with("}\n\n"));
  // Cuts off the head and the two trailing newlines, so only the JSON object is parsed.
  return json::parse(event.substr(kEventHead.size(), event.size() - kEventHead.size() - 2));
}

std::vector<uint64_t> fnos(const MemoryStream& s) {
  std::vector<uint64_t> out;
  for (const auto& e : s.events) out.push_back(data_of(e)["fno"].get<uint64_t>());
  return out;
}

TEST(LiveView, StreamThatNeverAcknowledgesGetsOnePicture) {
  Harness h;
  auto s = h.open(0);
  for (uint64_t n = 0; n < 5; ++n) ASSERT_TRUE(h.frame(n).ok());
  // The new record is ready, so frame 0 goes out; with no acknowledgement, later passes find no
  // ready stream and encode nothing.
  EXPECT_EQ(fnos(*s), std::vector<uint64_t>{0});
  EXPECT_EQ(h.view.stats().encoded, 1u);
  EXPECT_EQ(h.view.stats().passes, 5u);
}

TEST(LiveView, EachAcknowledgementReleasesOneMorePicture) {
  Harness h;
  auto s = h.open(4);
  ASSERT_TRUE(h.frame(0).ok());
  // Two acknowledgements taken in one pass make the stream ready once.
  h.ack(4);
  h.ack(4);
  ASSERT_TRUE(h.frame(1).ok());
  ASSERT_TRUE(h.frame(2).ok());
  h.ack(4);
  ASSERT_TRUE(h.frame(3).ok());
  ASSERT_TRUE(h.frame(4).ok());
  // Frame 1 uses the readiness the double ack gave, frame 2 finds none, frame 3 follows the third
  // ack and frame 4 again finds none.
  EXPECT_EQ(fnos(*s), (std::vector<uint64_t>{0, 1, 3}));
  auto last = data_of(s->events.back());
  EXPECT_EQ(last["ck"], 4);
  EXPECT_TRUE(last["name"].is_null());
  EXPECT_TRUE(last["firehose_frame_data_url"].get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
}

TEST(LiveView, EchoedTimestampGivesTheLatency) {
  Harness h;
  auto s = h.open(2);
  ASSERT_TRUE(h.frame(9).ok());
  ASSERT_EQ(s->events.size(), 1u);
  auto data = data_of(s->events[0]);
  // The browser echoes ck, fno, ts and name back.
  auto inner = decode_firehose_callback_inner(
      json{{"ck", data["ck"]}, {"fno", data["fno"]}, {"ts", data["ts"]}, {"name", data["name"]}});
  ASSERT_TRUE(inner.ok()) << inner.error().display();
  // The timestamp text survives parse and format unchanged, so the echoed ts is the exact instant
  // sent.
  EXPECT_EQ(format_rfc3339(inner->ts), data["ts"].get<std::string>());
  q2::log::Capture cap;
  h.ack(inner->ck, inner->ts, inner->ts + std::chrono::milliseconds(1250));
  ASSERT_TRUE(h.frame(10).ok());
  // The only captured message is the latency, received 1250 ms after the echoed ts.
  EXPECT_EQ(cap.messages(), std::vector<std::string>{"latency: Duration { secs: 1, nanos: 250000000 }"});
  EXPECT_EQ(fnos(*s), (std::vector<uint64_t>{9, 10}));
}

TEST(LiveView, AcknowledgementForUnknownStreamWarns) {
  Harness h;
  auto s = h.open(1);
  ASSERT_TRUE(h.frame(0).ok());
  q2::log::Capture cap;
  h.ack(99);
  ASSERT_TRUE(h.frame(1).ok());
  auto records = cap.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, q2::log::Level::Warn);
  EXPECT_EQ(records[0].target, "http_video_streaming");
  EXPECT_EQ(records[0].message, "Got firehose_callback for non-existant connection key. Did connection disconnect?");
  // Stream 1 never acknowledged, so the unknown ack gains it nothing.
  EXPECT_EQ(s->events.size(), 1u);
}

TEST(LiveView, FiltersFollowThePath) {
  // The bare prefix gives AllFrames or NoFrames by the flag; anything longer drops exactly one
  // separator character, so a trailing slash names the empty string and a two-byte UTF-8 character
  // is skipped whole.
  struct Case {
    const char* path;
    bool unnamed_gets_no_frames;
    StreamFilter want;
  } cases[] = {
      {"/tarsio-events", false, AllFrames{}},
      {"/tarsio-events", true, NoFrames{}},
      {"/tarsio-events/cam1", false, NamedFrames{"cam1"}},
      {"/tarsio-events/cam1", true, NamedFrames{"cam1"}},
      {"/tarsio-events/", false, NamedFrames{""}},
      {"/tarsio-eventsXa/b", false, NamedFrames{"a/b"}},
      {"/tarsio-events\xc3\xa9x", false, NamedFrames{"x"}},  // the separator is one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(filter_for_path(c.path, "/tarsio-events", c.unnamed_gets_no_frames), c.want);
  }
  // The whole prefix must match, so a shorter path gives no filter.
  EXPECT_EQ(filter_for_path("/tarsio-event", "/tarsio-events", false), std::nullopt);
  EXPECT_EQ(filter_for_path("/other", "/tarsio-events", false), std::nullopt);
}

TEST(LiveView, NamedFramesReachOnlyTheirStreams) {
  Harness h;
  auto all = h.open(0, "/tarsio-events");
  auto cam1 = h.open(1, "/tarsio-events/cam1");
  auto empty = h.open(2, "/tarsio-events/");
  // Every stream acknowledges before each frame.
  auto frame = [&](uint64_t n, std::optional<std::string> name) {
    for (ConnectionId ck : {0, 1, 2}) h.ack(ck);
    ASSERT_TRUE(h.frame(n, std::move(name)).ok());
  };
  frame(0, std::nullopt);
  frame(1, "cam1");
  frame(2, "cam2");
  frame(3, "");
  // The empty-name stream takes only the frame named "", not the unnamed frame 0, while the bare
  // path takes all four.
  EXPECT_EQ(fnos(*all), (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(fnos(*cam1), std::vector<uint64_t>{1});
  EXPECT_EQ(fnos(*empty), std::vector<uint64_t>{3});
  EXPECT_EQ(data_of(cam1->events[0])["name"], "cam1");
}

TEST(LiveView, BarePathGetsNothingWhenUnnamedGetsNoFrames) {
  Harness h(/*unnamed_gets_no_frames=*/true);
  auto bare = h.open(0);
  ASSERT_TRUE(h.frame(0).ok());
  ASSERT_TRUE(h.frame(1, "x").ok());
  EXPECT_TRUE(bare->events.empty());
  // NoFrames leaves no stream pending, so no picture is encoded.
  EXPECT_EQ(h.view.stats().encoded, 0u);
}

TEST(LiveView, PathOutsideThePrefixEndsTheLoop) {
  Harness h;
  h.open(0, "/elsewhere");
  auto r = h.frame(0);
  ASSERT_FALSE(r.ok());
  // A stream whose path lies outside the prefix makes the pass fail with UnknownPath.
  EXPECT_EQ(r.error().kind().tag(), FirehoseErrorKind::Tag::UnknownPath);
}

TEST(LiveView, NothingIsEncodedWithoutAReadyStream) {
  Harness h;
  // A format the encoder refuses shows whether encoding was tried.
  ASSERT_TRUE(h.frame(0, std::nullopt, camera::PixelFormat::RGB8).ok());
  auto s = h.open(0);
  ASSERT_TRUE(h.frame(1).ok());
  ASSERT_TRUE(h.frame(2, std::nullopt, camera::PixelFormat::RGB8).ok());  // stream not ready
  // Only frame 1 was encoded; frame 2 found the stream still awaiting an acknowledgement.
  EXPECT_EQ(h.view.stats().encoded, 1u);
  h.ack(0);
  auto r = h.frame(3, std::nullopt, camera::PixelFormat::RGB8);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), FirehoseErrorKind::Tag::PavoBackendError);
  // The backend error's text embeds the encoder error's debug form.
  EXPECT_EQ(r.error().display(),
            "convert_image::Error: Error(Msg(\"unimplemented encoding RGB8\"), State { next_error: None, "
            "backtrace: None })");
}

TEST(LiveView, OnePictureSharedByEveryReadyStream) {
  Harness h;
  std::vector<std::shared_ptr<MemoryStream>> streams;
  for (ConnectionId id = 10; id < 18; ++id) streams.push_back(h.open(id));
  ASSERT_TRUE(h.frame(5).ok());
  EXPECT_EQ(h.view.stats().encoded, 1u);
  EXPECT_EQ(h.view.stats().sent, 8u);
  auto first = data_of(streams[0]->events.at(0));
  for (size_t i = 0; i < streams.size(); ++i) {
    ASSERT_EQ(streams[i]->events.size(), 1u);
    auto d = data_of(streams[i]->events[0]);
    EXPECT_EQ(d["ck"], 10 + i);
    // Setting ck to the first stream's value shows that every other field is identical.
    d["ck"] = first["ck"];
    EXPECT_EQ(d, first);  // picture, points, fno, ts and name alike
  }
}

TEST(LiveView, FullStreamIsSkippedAndStaysReady) {
  Harness h;
  auto stuck = h.open(0);
  auto good = h.open(1);
  stuck->full = true;
  q2::log::Capture cap("warn");
  for (uint64_t n = 0; n < 4; ++n) {
    h.ack(1);
    ASSERT_TRUE(h.frame(n).ok());
  }
  EXPECT_TRUE(stuck->events.empty());
  EXPECT_EQ(fnos(*good), (std::vector<uint64_t>{0, 1, 2, 3}));
  // One skip per pass; the stuck stream never loses its readiness.
  EXPECT_EQ(h.view.stats().skipped_full, 4u);
  // One warning for the lot, not one per frame.
  auto warnings = cap.messages();
  ASSERT_EQ(warnings.size(), 1u);
  // The first full queue warns at once with a count of 1, and the next three fall within ten
  // seconds, so they are only counted.
  EXPECT_EQ(warnings[0], "event stream 0 is not taking events (its queue is full): 1 live frame(s) skipped");
  // Reading again, it takes the next frame without an acknowledgement.
  stuck->full = false;
  ASSERT_TRUE(h.frame(4).ok());
  EXPECT_EQ(fnos(*stuck), std::vector<uint64_t>{4});
}

TEST(LiveView, ClosedStreamLosesItsSender) {
  Harness h;
  auto s = h.open(3);
  s->closed = true;
  {
    q2::log::Capture cap;
    ASSERT_TRUE(h.frame(0).ok());
    // Frame 0 is encoded and the send reports Closed, which drops the sender.
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"failed to send data to connection. dropping."});
  }
  // Until the stream leaves the table, an acknowledgement makes every frame
  // it takes report the lost sender.
  h.ack(3);
  q2::log::Capture cap("info");
  ASSERT_TRUE(h.frame(1).ok());
  ASSERT_TRUE(h.frame(2).ok());
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"sender lost. how?", "sender lost. how?"}));
  // Passes 1 and 2 log and skip before encoding, so the count stays at frame 0's single encoding.
  EXPECT_EQ(h.view.stats().encoded, 1u);
  h.close(3);
  ASSERT_TRUE(h.frame(3).ok());
  // close removed the stream from the table, so the next pass's sync erased its record.
  EXPECT_TRUE(h.view.connections().empty());
}

TEST(LiveView, RecordsFollowTheTable) {
  Harness h;
  auto a = h.open(0);
  ASSERT_TRUE(h.frame(0).ok());
  h.close(0);
  ASSERT_TRUE(h.frame(1).ok());
  EXPECT_TRUE(h.view.connections().empty());
  // Back under the same number: a new record, ready at once.
  h.table.push_back({0, "/tarsio-events", a});
  ASSERT_TRUE(h.frame(2).ok());
  // Frame 1 had no stream; the re-added record is new and takes frame 2 without an ack.
  EXPECT_EQ(fnos(*a), (std::vector<uint64_t>{0, 2}));
}

TEST(LiveView, ClosedQueuesEndTheLoop) {
  Harness h;
  h.ack_tx.reset();
  auto r = h.frame(0);
  ASSERT_FALSE(r.ok());
  // Dropping the acknowledgement sender makes the drain report a closed channel.
  EXPECT_EQ(r.error().display(), "firehose_callback_tx lost");

  Harness h2;
  auto s = h2.open(0);
  auto [frame_tx, frame_rx] = q2::make_bounded<FirehoseFrame>(500);
  for (uint64_t n = 0; n < 3; ++n) {
    FirehoseFrame f;
    f.camera_frame = camera::testing::make_frame(16, 8, camera::PixelFormat::MONO8, 0, n);
    ASSERT_TRUE(frame_tx.try_send(std::move(f)).ok());
  }
  frame_tx.reset();
  // Each of the three queued frames gets a pass, then run_live_view ends with RecvError from the
  // closed frame channel.
  auto e = run_live_view(h2.view, frame_rx, h2.ack_rx, [&](LiveView&) { return h2.sync(); });
  EXPECT_EQ(e.kind().tag(), FirehoseErrorKind::Tag::RecvError);
  EXPECT_EQ(h2.view.stats().passes, 3u);
  // Without acknowledgements, only frame 0 reaches the stream.
  EXPECT_EQ(fnos(*s), std::vector<uint64_t>{0});
}

}  // namespace
