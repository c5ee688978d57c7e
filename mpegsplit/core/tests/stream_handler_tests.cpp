// The stream handlers on their own: audio resynchronisation on real MP2 and AC-3 frames, the
// video handler's picture numbering after a seek, and its cutting of the video at picture starts
// whatever the sizes of the payloads, every delivered byte lying where it arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "mpegsplit/core/stream_handlers.h"
#include "mpegsplit/core/tests/parser_harness.h"

using parsertest::Bytes;
using parsertest::LoadFile;

namespace {

struct Sent {
    const BYTE* data;
    LONG count;
    REFERENCE_TIME time;
    bool held; // came back as held bytes
};

// Records what a handler hands on; held tokens are records of their own.
class RecordingOutput : public IHandlerOutput {
public:
    HRESULT DeliverBytes(const BYTE* data, LONG count, REFERENCE_TIME time) override
    {
        sent.push_back({data, count, time, false});
        return S_OK;
    }
    void* HoldBytes(const BYTE* data, LONG count) override
    {
        outstanding++;
        return new Sent{data, count, MAX_TIME, true};
    }
    void DeliverHeld(void* token, REFERENCE_TIME time) override
    {
        Sent* s = static_cast<Sent*>(token);
        s->time = time;
        sent.push_back(*s);
        delete s;
        outstanding--;
    }
    void ReleaseHeld(void* token) override
    {
        delete static_cast<Sent*>(token);
        outstanding--;
    }
    Bytes Joined() const
    {
        Bytes all;
        for (const Sent& s : sent)
            all.insert(all.end(), s.data, s.data + s.count);
        return all;
    }

    std::vector<Sent> sent;
    int outstanding = 0;
};

// ---------------------------------------------------------------------------------------------
// Audio

struct AudioCase {
    const char* file;
    AudioResyncMode mode;
};

class AudioResync : public ::testing::TestWithParam<AudioCase> {};

// The connected format block, as the parser offered it for the stream's first frame.
Bytes FormatOf(const Bytes& frames, AudioResyncMode mode)
{
    if (mode == AUDIO_RESYNC_AC3) {
        Ac3WaveFormatRecord f;
        EXPECT_EQ(0, ParseAc3Header(frames.data(), frames.size(), &f));
        return Bytes(reinterpret_cast<BYTE*>(&f), reinterpret_cast<BYTE*>(&f) + sizeof(f));
    }
    Mpeg1WaveFormatRecord f;
    EXPECT_EQ(0, ParseMpegAudioHeader(frames.data(), frames.size(), &f));
    return Bytes(reinterpret_cast<BYTE*>(&f), reinterpret_cast<BYTE*>(&f) + sizeof(f));
}

TEST_P(AudioResync, AfterADiscontinuityDeliversFromTheFirstMatchingFrame)
{
    const Bytes frames = LoadFile(std::string("fixtures/") + GetParam().file);
    ASSERT_GT(frames.size(), 10000u);
    const Bytes format = FormatOf(frames, GetParam().mode);
    RecordingOutput out;
    CAudioResyncHandler handler(&out);
    ASSERT_EQ(S_OK, handler.LearnFormat(GetParam().mode, format.data(), format.size()));

    // The second frame's start, found the way a decoder would: the next sync after the first.
    const long second = handler.FindMatchingFrame(frames.data() + 1, frames.size() - 1) + 1;
    ASSERT_GT(second, 1);

    // A payload starting inside the first frame is cut at the second frame, and keeps its time.
    EXPECT_EQ(S_OK, handler.Receive(frames.data() + 7, 9000, 123, TRUE));
    ASSERT_EQ(1u, out.sent.size());
    EXPECT_EQ(frames.data() + second, out.sent[0].data);
    EXPECT_EQ(9000 + 7 - second, out.sent[0].count);
    EXPECT_EQ(123, out.sent[0].time);

    // Without a discontinuity the bytes pass as they are.
    EXPECT_EQ(S_OK, handler.Receive(frames.data() + 7, 100, MAX_TIME, FALSE));
    EXPECT_EQ(frames.data() + 7, out.sent[1].data);

    // A valid header of another bit rate is passed over; a payload without a matching header
    // is dropped.
    Bytes mixed(frames.begin(), frames.begin() + second);
    const size_t foreign = 5;
    std::copy(frames.begin(), frames.begin() + 8, mixed.begin() + foreign);
    if (GetParam().mode == AUDIO_RESYNC_AC3)
        mixed[foreign + 4] = static_cast<BYTE>((mixed[foreign + 4] & 0xC0) | (((mixed[foreign + 4] & 0x3F) + 4) % 38));
    else
        mixed[foreign + 2] ^= 0x20;
    mixed.insert(mixed.end(), frames.begin() + second, frames.begin() + second + 64);
    out.sent.clear();
    EXPECT_EQ(S_OK, handler.Receive(mixed.data() + 1, static_cast<LONG>(mixed.size() - 1), 5, TRUE));
    ASSERT_EQ(1u, out.sent.size());
    EXPECT_EQ(mixed.data() + second, out.sent[0].data);
    EXPECT_EQ(S_FALSE, handler.Receive(frames.data() + 1, 20, 5, TRUE));
    EXPECT_EQ(S_FALSE, handler.Receive(frames.data(), 0, 5, TRUE));
    EXPECT_EQ(1u, out.sent.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioResync,
                         ::testing::Values(AudioCase{"ts/av.mp2", AUDIO_RESYNC_MPEG}, AudioCase{"ts/av.ac3", AUDIO_RESYNC_AC3}),
                         [](const ::testing::TestParamInfo<AudioCase>& i) { return std::string(i.param.mode == AUDIO_RESYNC_AC3 ? "Ac3" : "Mp2"); });

TEST(AudioResyncFormat, AnUnknownTypePassesEverythingAndAShortBlockIsRefused)
{
    RecordingOutput out;
    CAudioResyncHandler handler(&out);
    const BYTE bytes[3] = {1, 2, 3};
    EXPECT_EQ(S_OK, handler.Receive(bytes, 3, 9, TRUE));
    EXPECT_EQ(1u, out.sent.size());
    EXPECT_EQ(E_INVALIDARG, handler.LearnFormat(AUDIO_RESYNC_MPEG, bytes, sizeof(bytes)));
    EXPECT_EQ(AUDIO_RESYNC_NONE, handler.Mode());
}

// ---------------------------------------------------------------------------------------------
// Video: picture numbering

const REFERENCE_TIME FRAME = 400000;

struct Picture {
    int temporalReference;
    int type;
    bool newGroup;
};

TEST(VideoPictureNumbering, TheSeekTargetGetsTimeZeroAndThePictureAfterItMakesAFrameReady)
{
    RecordingOutput out;
    CVideoStreamHandler handler(&out);
    // The target is the fourth picture in display order of a group that starts at picture 0.
    handler.Configure(1, VideoSeekState{3, 0, 0, 0}, FRAME);
    // Coded order of an open group: I2 B0 B1 P5 B3 B4, then a new group.
    const struct {
        Picture picture;
        REFERENCE_TIME time;
        bool frameReadyAfter;
    } steps[] = {
        {{2, 1, true}, -1 * FRAME, false},
        {{0, 3, false}, -3 * FRAME, false},
        {{1, 3, false}, -2 * FRAME, false},
        {{5, 2, false}, 2 * FRAME, false},
        {{3, 3, false}, 0, false},
        {{4, 3, false}, 1 * FRAME, true},
        {{2, 1, true}, 5 * FRAME, true}, // the next group counts on from the six pictures before
    };
    for (const auto& s : steps) {
        const REFERENCE_TIME t = handler.ComputeTimeStamp(s.picture.temporalReference, s.picture.type);
        EXPECT_EQ(s.time, t) << "picture " << s.picture.temporalReference;
        EXPECT_EQ(s.frameReadyAfter, handler.FrameReady() != FALSE) << "picture " << s.picture.temporalReference;
    }
    EXPECT_TRUE(handler.TargetSeen());
}

TEST(VideoPictureNumbering, RateDividesAndThePictureLimitEndsTheWork)
{
    RecordingOutput out;
    CVideoStreamHandler handler(&out);
    handler.Configure(1, VideoSeekState{0, 0, 0, 0}, FRAME);
    handler.SetRate(2.0);
    EXPECT_EQ(3 * FRAME / 2, handler.ComputeTimeStamp(3, 1));
    // Rates that are not positive numbers are never divided by.
    for (double rate : {0.0, -1.0, std::nan("")}) {
        CVideoStreamHandler h(&out);
        h.Configure(1, VideoSeekState{0, 0, 0, 0}, FRAME);
        h.SetRate(rate);
        EXPECT_EQ(3 * FRAME, h.ComputeTimeStamp(3, 1)) << rate;
    }
    // Fifty-one pictures are numbered; the one after them gets time 0 and ends the work.
    CVideoStreamHandler limited(&out);
    limited.Configure(1, VideoSeekState{1000, 0, 0, 0}, FRAME);
    for (int i = 0; i <= VIDEO_HANDLER_PICTURE_LIMIT; i++)
        EXPECT_NE(0, limited.ComputeTimeStamp(i % 1024, 2)) << i;
    EXPECT_EQ(0, limited.ComputeTimeStamp(7, 2));
    EXPECT_TRUE(limited.TargetSeen());
    const BYTE nothing[1] = {0};
    EXPECT_EQ(S_FALSE, limited.JoinData(nothing, 1, MAX_TIME, FALSE)) << "given up: the pin delivers";
}

TEST(VideoPictureNumbering, APreviousGroupCountsFromItsFirstPictureNumber)
{
    RecordingOutput out;
    CVideoStreamHandler handler(&out);
    // The seek landed one group early: the previous group had 12 pictures from number 100, the
    // target group starts at 112.
    handler.Configure(1, VideoSeekState{0, 12, 112, 100}, FRAME);
    EXPECT_EQ(2 * FRAME, handler.ComputeTimeStamp(102, 1)) << "before any base: counted from R2";
}

// ---------------------------------------------------------------------------------------------
// Video: cutting at picture starts

// A group: sequence header, then pictures of the given coded order, each padded to size bytes.
Bytes MakeGroup(const std::vector<Picture>& pictures, size_t size, bool sequenceEnd)
{
    Bytes v = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    for (const Picture& p : pictures) {
        const size_t start = v.size();
        v.insert(v.end(), {0, 0, 1, 0x00, static_cast<BYTE>(p.temporalReference >> 2),
                           static_cast<BYTE>((p.temporalReference & 3) << 6 | p.type << 3), 0xFF, 0xF8});
        while (v.size() - start < size)
            v.push_back(static_cast<BYTE>(0x10 + (v.size() % 200)));
    }
    if (sequenceEnd)
        v.insert(v.end(), {0, 0, 1, 0xB7});
    return v;
}

const std::vector<Picture> GROUP = {{2, 1, false}, {0, 3, false}, {1, 3, false}, {5, 2, false}, {3, 3, false}, {4, 3, false}};

bool StartsPicture(const Sent& s)
{
    return s.count >= 4 && s.data[0] == 0 && s.data[1] == 0 && s.data[2] == 1 && s.data[3] == 0;
}

TEST(VideoCutting, EveryByteArrivesOnceInOrderWithTimesAtPictureStarts)
{
    const Bytes group = MakeGroup(GROUP, 300, true);
    std::mt19937 random(7);
    for (int round = 0; round < 40; round++) {
        RecordingOutput out;
        CVideoStreamHandler handler(&out);
        handler.Configure(1, VideoSeekState{3, 0, 0, 0}, FRAME);
        size_t at = 0;
        while (at < group.size()) {
            const size_t piece = round == 0 ? group.size() : 1 + random() % 400;
            const size_t n = std::min(piece, group.size() - at);
            // As the pin does: the discontinuity stays pending until a timed sample went out.
            bool timed = false;
            for (const Sent& s : out.sent)
                timed = timed || s.time != MAX_TIME;
            ASSERT_EQ(S_OK, handler.JoinData(group.data() + at, static_cast<LONG>(n), at == 0 ? 0 : MAX_TIME, !timed));
            at += n;
        }
        handler.DeliverPending();
        EXPECT_EQ(0, out.outstanding);
        EXPECT_EQ(group, out.Joined()) << "round " << round;
        std::vector<REFERENCE_TIME> times;
        for (const Sent& s : out.sent) {
            EXPECT_TRUE(s.data >= group.data() && s.data + s.count <= group.data() + group.size()) << "zero copy";
            if (s.time != MAX_TIME) {
                EXPECT_TRUE(StartsPicture(s) || s.data == group.data()) << "round " << round;
            }
            if (StartsPicture(s) || (s.data == group.data() && s.time != MAX_TIME))
                times.push_back(s.time);
        }
        // Each picture arrives as a sample of its own that starts with its start code and carries
        // its time, the first with the group's headers before it; the seek target (temporal
        // reference 3) gets 0.
        const std::vector<REFERENCE_TIME> expected = {-FRAME, -3 * FRAME, -2 * FRAME, 2 * FRAME, 0, FRAME};
        EXPECT_EQ(expected, times) << "round " << round;
        EXPECT_TRUE(handler.FrameReady());
    }
}

TEST(VideoCutting, OnlyTheBytesBeforeTheFirstGroupAreLeftOut)
{
    // What a seek reads ahead of its group: the end of a picture of the group before, then
    // a whole one; in one payload, or in the pieces a transport stream's packets make.
    Bytes ahead = {0x21, 0x22, 0x23};
    const Bytes before = MakeGroup({{11, 2, false}}, 300, false);
    ahead.insert(ahead.end(), before.begin() + 12, before.end());
    const Bytes first = MakeGroup(GROUP, 300, false);
    const Bytes second = MakeGroup(GROUP, 300, true);
    Bytes stream = ahead;
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.end());
    for (size_t piece : {stream.size(), size_t(184), size_t(100), size_t(7)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        RecordingOutput out;
        CVideoStreamHandler handler(&out);
        handler.Configure(1, VideoSeekState{3, 0, 0, 0}, FRAME);
        for (size_t at = 0; at < stream.size(); at += piece) {
            const size_t n = std::min(piece, stream.size() - at);
            const REFERENCE_TIME time = at == 0 ? 0 : MAX_TIME;
            const HRESULT hr = handler.JoinData(stream.data() + at, static_cast<LONG>(n), time, at == 0);
            // Past the target's group the handler gives up and the pin delivers as it is.
            if (hr == S_FALSE)
                out.DeliverBytes(stream.data() + at, static_cast<LONG>(n), time);
            else
                ASSERT_EQ(S_OK, hr);
        }
        handler.DeliverPending();
        // The pictures read ahead are left out; the last picture of the target's group, which
        // the next group's leading pictures refer to, is not.
        EXPECT_EQ(Bytes(stream.begin() + ahead.size(), stream.end()), out.Joined());
        EXPECT_EQ(0, out.outstanding);
        // The group's headers go out with its first picture and that picture's time, not the
        // time counted for a picture left out.
        ASSERT_FALSE(out.sent.empty());
        EXPECT_EQ(stream.data() + ahead.size(), out.sent.front().data);
        EXPECT_EQ(-FRAME, out.sent.front().time);
        EXPECT_FALSE(StartsPicture(out.sent.front()));
    }
}

TEST(VideoCutting, WhenTheModeChangesAHeldPictureKeepsItsTimeAndBytesReadAheadStayOut)
{
    // The graph runs on while the first group's headers and picture wait for more bytes: what
    // goes out as it is then still starts the segment with the picture's time; what was read
    // ahead of the group does not go out.
    Bytes group = MakeGroup({{0, 1, false}}, 300, false);
    group.resize(200);
    group.push_back(0); // may begin a start code: the bytes wait
    RecordingOutput out;
    CVideoStreamHandler handler(&out);
    handler.Configure(1, VideoSeekState{0, 0, 0, 0}, FRAME);
    ASSERT_EQ(S_OK, handler.JoinData(group.data(), static_cast<LONG>(group.size()), 0, TRUE));
    EXPECT_TRUE(out.sent.empty());
    handler.Configure(0, VideoSeekState{}, FRAME);
    ASSERT_EQ(1u, out.sent.size());
    EXPECT_EQ(group.data(), out.sent.front().data);
    EXPECT_EQ(0, out.sent.front().time);
    EXPECT_EQ(0, out.outstanding);

    // A picture of the group before, read ahead of the first group, is left out then too.
    Bytes ahead = MakeGroup({{11, 2, false}}, 300, false);
    ahead.erase(ahead.begin(), ahead.begin() + 12);
    ahead.push_back(0);
    RecordingOutput out2;
    CVideoStreamHandler handler2(&out2);
    handler2.Configure(1, VideoSeekState{0, 0, 0, 0}, FRAME);
    ASSERT_EQ(S_OK, handler2.JoinData(ahead.data(), static_cast<LONG>(ahead.size()), 0, TRUE));
    handler2.Configure(0, VideoSeekState{}, FRAME);
    EXPECT_TRUE(out2.sent.empty());
    EXPECT_EQ(0, out2.outstanding);
}

TEST(VideoCutting, HeadersStillWaitingForTheirPictureGoOutWithTheTimeOfTheirPayload)
{
    // The first group's headers, and no picture yet: the graph runs on (the handler is reset,
    // or its mode becomes 0) before the payload with the picture arrives. The headers start the
    // segment: they go out with the time of the payload they came in, as the pin would have sent
    // that payload, not untimed. In one payload, or in two whose first carries the time.
    Bytes headers = MakeGroup({}, 0, false);
    headers.insert(headers.end(), {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
    while (headers.size() < 300)
        headers.push_back(static_cast<BYTE>(0x10 + headers.size() % 200));
    const REFERENCE_TIME payloadTime = -5 * FRAME;
    for (size_t firstPiece : {headers.size(), size_t(6)}) {
        for (bool reset : {true, false}) {
            SCOPED_TRACE(std::string(reset ? "reset" : "mode 0") + ", first payload " + std::to_string(firstPiece));
            RecordingOutput out;
            CVideoStreamHandler handler(&out);
            handler.Configure(1, VideoSeekState{3, 0, 0, 0}, FRAME);
            ASSERT_EQ(S_OK, handler.JoinData(headers.data(), static_cast<LONG>(firstPiece), payloadTime, TRUE));
            if (firstPiece < headers.size()) {
                ASSERT_EQ(S_OK, handler.JoinData(headers.data() + firstPiece, static_cast<LONG>(headers.size() - firstPiece),
                                                 MAX_TIME, TRUE));
            }
            EXPECT_TRUE(out.sent.empty()) << "the headers wait for their picture";
            if (reset)
                handler.Reset();
            else
                handler.Configure(0, VideoSeekState{}, FRAME);
            EXPECT_EQ(0, out.outstanding);
            EXPECT_EQ(headers, out.Joined());
            ASSERT_FALSE(out.sent.empty());
            EXPECT_EQ(payloadTime, out.sent.front().time);
        }
    }
}

TEST(VideoCutting, APictureNearTheEndIsHeldUntilMoreDataOrASequenceEnd)
{
    const Bytes tail = MakeGroup({{0, 1, false}, {1, 2, false}}, 200, false);
    RecordingOutput out;
    CVideoStreamHandler handler(&out);
    handler.Configure(1, VideoSeekState{0, 0, 0, 0}, FRAME);
    // The second picture starts 200 bytes before the end: the first is delivered, the second
    // waits, since its start code is within reach of the next payload's bytes only.
    const size_t cut = tail.size() - 100;
    ASSERT_EQ(S_OK, handler.JoinData(tail.data(), static_cast<LONG>(cut), MAX_TIME, FALSE));
    EXPECT_EQ(1, out.outstanding) << "the last picture is held";
    const size_t before = out.Joined().size();
    EXPECT_LT(before, cut);

    // A sequence end within the last bytes releases everything.
    Bytes rest(tail.begin() + static_cast<long>(cut), tail.end());
    rest.insert(rest.end(), {0, 0, 1, 0xB7});
    Bytes whole(tail.begin(), tail.begin() + static_cast<long>(cut));
    whole.insert(whole.end(), rest.begin(), rest.end());
    ASSERT_EQ(S_OK, handler.JoinData(rest.data(), static_cast<LONG>(rest.size()), MAX_TIME, FALSE));
    EXPECT_EQ(0, out.outstanding);
    EXPECT_EQ(whole, out.Joined());

    // Mode 0 delivers what is held as it is.
    handler.JoinData(tail.data(), 20, MAX_TIME, FALSE);
    const size_t held = out.outstanding;
    handler.Configure(0, VideoSeekState{}, FRAME);
    EXPECT_EQ(1u, held);
    EXPECT_EQ(0, out.outstanding);
}

TEST(VideoCutting, DiscardDropsTheHeldBytes)
{
    const Bytes group = MakeGroup(GROUP, 300, false);
    RecordingOutput out;
    CVideoStreamHandler handler(&out);
    handler.Configure(1, VideoSeekState{3, 0, 0, 0}, FRAME);
    ASSERT_EQ(S_OK, handler.JoinData(group.data(), static_cast<LONG>(group.size() - 2), MAX_TIME, FALSE));
    const size_t delivered = out.sent.size();
    handler.DiscardPending();
    EXPECT_EQ(0, out.outstanding);
    EXPECT_EQ(delivered, out.sent.size());
    handler.Reset();
    EXPECT_EQ(0, handler.Mode());
    EXPECT_FALSE(handler.FrameReady());
}

} // namespace

#ifdef _WIN32
#include "platform/dshow/testkit/process_resources.h"

using testkit::HandleWatermark;
using testkit::HeapBytesInUse;

TEST(VideoHandlerLifetime, AHandlerLeavesNoMemoryOrHandleBehind)
{
    // A pin makes a handler at every Pause and deletes it at every Stop, and its lock is taken
    // for every payload.
    auto life = [] {
        RecordingOutput out;
        CVideoStreamHandler* handler = new CVideoStreamHandler(&out);
        for (int i = 0; i < 20; i++) {
            handler->Mode();
            handler->Reset();
        }
        delete handler;
    };
    for (int i = 0; i < 20; i++)
        life();
    const SIZE_T memory = HeapBytesInUse();
    const ULONG_PTR handles = HandleWatermark();
    for (int i = 0; i < 1000; i++)
        life();
    // 24 bytes left per handler would make 24 KB.
    EXPECT_LT(HeapBytesInUse(), memory + 8 * 1024) << "from " << memory;
    EXPECT_LE(HandleWatermark(), handles + 8 * sizeof(HANDLE)) << "from " << handles;
}
#endif
