// Stream clocks: restart gates, the program clock, jumps and re-anchoring, alignment of the
// streams of a program, seeks, and unset or extreme values.
#include <gtest/gtest.h>

#include "mpegsplit/core/stream_clock.h"

namespace {

constexpr REFERENCE_TIME Seconds(double s) { return static_cast<REFERENCE_TIME>(s * 10000000.0 + (s >= 0 ? 0.5 : -0.5)); }

constexpr int VIDEO = 0xE0;
constexpr int AUDIO = 0xC0;
constexpr int AUDIO2 = 0xC1;

struct Clocks {
    CStreamClockList list;

    CStreamClock& Add(int streamId, int program = 1)
    {
        list.emplace_back(&list, program, streamId, 0);
        return list.back();
    }
    // Restart without gate, as after the start of playback, and a program clock value.
    void Start(REFERENCE_TIME programClock = 0, int gateMode = 2, REFERENCE_TIME startValue = 0)
    {
        ClockRestartRecord r;
        r.gateMode = gateMode;
        r.startValue = startValue;
        for (CStreamClock& c : list)
            c.Restart(&r);
        for (CStreamClock& c : list)
            c.Update(CLOCK_UPDATE_PROGRAM_CLOCK, programClock, MAX_TIME, nullptr);
    }
};

int Stamp(CStreamClock& c, double seconds, REFERENCE_TIME position = MAX_TIME)
{
    return c.Update(CLOCK_UPDATE_STAMP, Seconds(seconds), position, nullptr);
}

TEST(StreamClock, NoStampIsTakenBeforeTheProgramClock)
{
    Clocks clocks;
    CStreamClock& audio = clocks.Add(AUDIO);
    ClockRestartRecord r;
    r.gateMode = 2;
    audio.Restart(&r);
    EXPECT_EQ(Stamp(audio, 10.0), 0);
    EXPECT_EQ(audio.Update(CLOCK_UPDATE_PROGRAM_CLOCK, Seconds(10.2), MAX_TIME, nullptr), 1);
    EXPECT_EQ(Stamp(audio, 10.1), 0);
    EXPECT_EQ(Stamp(audio, 10.2), 1);
    EXPECT_EQ(audio.mapped, 0);
    EXPECT_EQ(audio.pendingDiscontinuity, 1);
    EXPECT_EQ(Stamp(audio, 10.3), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.1));
    EXPECT_EQ(audio.pendingDiscontinuity, 0);
}

TEST(StreamClock, TheRestartGateHoldsBackEarlyNonVideoStamps)
{
    struct Case {
        const char* name;
        int streamId;
        int gateMode;
        REFERENCE_TIME position; // of the early stamp
        int earlyAccepted;
        double early;    // the early stamp's time, when accepted
        double later;    // the time of the stamp at 5.1 s
    };
    // A gate by time is the stamp a seek landed on: the segment starts there, so an earlier
    // picture comes before 0 and a later stamp maps to its distance from it. Otherwise the first
    // accepted stamp opens the segment.
    const Case cases[] = {
        {"audioGatedByTime", AUDIO, 0, MAX_TIME, 0, 0, 0.1},
        {"videoNeverGated", VIDEO, 0, MAX_TIME, 1, -0.1, 0.1},
        {"audioGatedByPosition", AUDIO, 1, 100, 0, 0, 0},
        {"audioPastThePosition", AUDIO, 1, Seconds(6), 1, 0, 0.2},
        {"noGate", AUDIO, 2, 0, 1, 0, 0.2},
    };
    for (const Case& c : cases) {
        Clocks clocks;
        CStreamClock& clock = clocks.Add(c.streamId);
        clocks.Start(Seconds(1), c.gateMode, Seconds(5));
        EXPECT_EQ(Stamp(clock, 4.9, c.position), c.earlyAccepted) << c.name;
        if (c.earlyAccepted) {
            EXPECT_EQ(clock.mapped, Seconds(c.early)) << c.name;
        }
        EXPECT_EQ(Stamp(clock, 5.1, Seconds(7)), 1) << c.name;
        EXPECT_EQ(clock.mapped, Seconds(c.later)) << c.name;
    }
}

TEST(StreamClock, AfterASeekEveryStreamOfTheProgramStartsAtTheStampItLandedOn)
{
    // Only the video stream's restart names the seek's stamp (5 s); the audio stream that comes
    // first waits for it and then maps onto the same line, whichever stream arrives first.
    for (bool audioFirst : {true, false}) {
        SCOPED_TRACE(audioFirst ? "audio first" : "video first");
        Clocks clocks;
        CStreamClock& video = clocks.Add(VIDEO);
        CStreamClock& audio = clocks.Add(AUDIO);
        clocks.Start(Seconds(1), 1, 0);
        ClockRestartRecord seek;
        seek.gateMode = 0;
        seek.startValue = Seconds(5);
        video.Restart(&seek);
        video.Update(CLOCK_UPDATE_PROGRAM_CLOCK, Seconds(1), MAX_TIME, nullptr);
        if (audioFirst) {
            EXPECT_EQ(0, Stamp(audio, 4.95));
            EXPECT_EQ(1, Stamp(audio, 5.02));
            EXPECT_EQ(Seconds(0.02), audio.mapped);
        }
        EXPECT_EQ(1, Stamp(video, 4.88));
        EXPECT_EQ(Seconds(-0.12), video.mapped);
        EXPECT_EQ(1, Stamp(video, 5.0));
        EXPECT_EQ(0, video.mapped);
        EXPECT_EQ(1, Stamp(audio, 5.05));
        EXPECT_EQ(Seconds(0.05), audio.mapped);
    }
}

TEST(StreamClock, AJumpStartsANewAnchorThatContinuesTheOutputTime)
{
    Clocks clocks;
    CStreamClock& audio = clocks.Add(AUDIO);
    clocks.Start();
    EXPECT_EQ(Stamp(audio, 10.0), 1);
    EXPECT_EQ(Stamp(audio, 10.04), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.04));
    EXPECT_EQ(Stamp(audio, 13.0), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.04));
    EXPECT_EQ(audio.anchor, Seconds(13.0));
    EXPECT_EQ(Stamp(audio, 13.5), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.54));
    // Back in time by more than the window is a jump too.
    EXPECT_EQ(Stamp(audio, 2.0), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.54));
}

TEST(StreamClock, AStreamThatStillAgreesWithItsProgramKeepsItsAnchor)
{
    struct Case {
        const char* name;
        double videoReaches; // last video stamp before the audio jump
        double audioMapsTo;
    };
    const Case cases[] = {
        {"videoAgrees", 12.0, 2.0},
        {"videoFarAway", 20.0, 0.04},
    };
    for (const Case& c : cases) {
        Clocks clocks;
        CStreamClock& audio = clocks.Add(AUDIO);
        CStreamClock& video = clocks.Add(VIDEO);
        clocks.Start();
        Stamp(audio, 10.0);
        Stamp(audio, 10.04);
        for (double t = 10.0; t <= c.videoReaches + 1e-9; t += 1.0)
            Stamp(video, t);
        Stamp(audio, 12.0);
        EXPECT_EQ(audio.mapped, Seconds(c.audioMapsTo)) << c.name;
    }
}

TEST(StreamClock, AcceptedStampsAlignTheOtherStreamsButNotTheFirstVideo)
{
    Clocks clocks;
    CStreamClock& video = clocks.Add(VIDEO);
    CStreamClock& a1 = clocks.Add(AUDIO);
    CStreamClock& a2 = clocks.Add(AUDIO2);
    CStreamClock& other = clocks.Add(AUDIO, 2); // another program
    clocks.Start();
    Stamp(video, 20.0);
    Stamp(video, 20.5);
    Stamp(a1, 20.1);
    Stamp(a1, 20.3);
    Stamp(a2, 21.0); // joins the program's time line at 1.0
    Stamp(a2, 21.2);
    Stamp(other, 5.0);
    Stamp(other, 5.5);
    const REFERENCE_TIME videoOffset = video.offset;
    const REFERENCE_TIME otherOffset = other.offset;
    Stamp(a1, 20.4);
    // Equal stamps now give equal output times on both audio streams.
    EXPECT_EQ(a2.offset + (Seconds(21.0) - a2.anchor), a1.mapped + Seconds(21.0 - 20.4));
    EXPECT_EQ(video.offset, videoOffset);
    EXPECT_EQ(other.offset, otherOffset);
}

TEST(StreamClock, AStreamStartingLaterMapsItsFirstStampThroughItsProgramsTimeLine)
{
    // A DVD's order: video first, LPCM 20 ms and AC-3 90 ms after it, and the next video stamp.
    Clocks clocks;
    CStreamClock& video = clocks.Add(VIDEO);
    CStreamClock& lpcm = clocks.Add(0xBD);
    CStreamClock& ac3 = clocks.Add(0xBD);
    CStreamClock& other = clocks.Add(AUDIO, 2); // another program has a line of its own
    clocks.Start(Seconds(10.0));
    other.Update(CLOCK_UPDATE_PROGRAM_CLOCK, 0, MAX_TIME, nullptr);
    ASSERT_EQ(Stamp(video, 10.0), 1);
    EXPECT_EQ(video.mapped, 0);
    ASSERT_EQ(Stamp(lpcm, 10.02), 1);
    EXPECT_EQ(lpcm.mapped, Seconds(0.02));
    EXPECT_EQ(lpcm.pendingDiscontinuity, 1) << "the stream's restart was taken";
    ASSERT_EQ(Stamp(lpcm, 10.063), 1);
    EXPECT_EQ(lpcm.mapped, Seconds(0.063));
    ASSERT_EQ(Stamp(ac3, 10.09), 1);
    EXPECT_EQ(ac3.mapped, Seconds(0.09));
    // AC-3's stamp re-bases nothing: LPCM runs on where it was.
    ASSERT_EQ(Stamp(lpcm, 10.105), 1);
    EXPECT_EQ(lpcm.mapped, Seconds(0.105));
    ASSERT_EQ(Stamp(video, 10.5), 1);
    EXPECT_EQ(video.mapped, Seconds(0.5));
    ASSERT_EQ(Stamp(other, 3.0), 1);
    EXPECT_EQ(other.mapped, 0);

}

TEST(StreamClock, AnAudioPacketBeginningBeforeTheLinesStartLeadsIn)
{
    // The line starts with the picture at 10 s. An audio packet that begins a little before it
    // holds what plays at the start: it goes out before the start, through the line, and the
    // stream runs on from it. A stamp more than the jump window before the start, one before
    // the program clock with no line to map through, and a second video stream's early stamp
    // wait for a later one.
    struct Case {
        const char* name;
        double programClock;
        int streamId;
        double stamp;
        int accepted;
    };
    const Case cases[] = {
        {"afterTheProgramClock", 9.0, AUDIO, 9.97, 1},
        {"beforeTheProgramClock", 10.0, AUDIO, 9.99, 1}, // a program stream: the picture is the clock
        {"atTheWindow", 10.0, AUDIO, 8.5, 1},
        {"pastTheWindow", 9.0, AUDIO, 8.49, 0},
        {"pastTheWindowBeforeTheClock", 10.0, AUDIO, 8.49, 0},
        {"secondVideo", 9.0, 0xE1, 9.97, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clocks clocks;
        CStreamClock& video = clocks.Add(VIDEO);
        CStreamClock& stream = clocks.Add(c.streamId);
        clocks.Start(Seconds(c.programClock));
        ASSERT_EQ(Stamp(video, 10.0), 1);
        EXPECT_EQ(Stamp(stream, c.stamp), c.accepted);
        EXPECT_EQ(stream.restartPending, 1 - c.accepted);
        if (c.accepted) {
            EXPECT_EQ(stream.mapped, Seconds(c.stamp - 10.0));
            EXPECT_EQ(stream.pendingDiscontinuity, 1);
        }
        EXPECT_EQ(Stamp(stream, 10.01), 1);
        EXPECT_EQ(stream.mapped, Seconds(0.01));
    }

    // Before any stream has laid the line down, an early stamp lays none: it waits.
    Clocks clocks;
    CStreamClock& audio = clocks.Add(AUDIO);
    clocks.Start(Seconds(10.0));
    EXPECT_EQ(Stamp(audio, 9.99), 0);
    EXPECT_EQ(Stamp(audio, 10.02), 1);
    EXPECT_EQ(audio.mapped, 0);
}

TEST(StreamClock, AClockWithoutAStampTakesTheProgramsLineWithoutARestart)
{
    // A clock made while its program plays and never restarted: its unset last stamp gives way
    // to the other streams of the program, as a stamp close to them does.
    Clocks clocks;
    CStreamClock& video = clocks.Add(VIDEO);
    CStreamClock& audio = clocks.Add(AUDIO);
    for (CStreamClock& c : clocks.list)
        c.Update(CLOCK_UPDATE_PROGRAM_CLOCK, 0, MAX_TIME, nullptr);
    ASSERT_EQ(Stamp(video, 10.0), 1);
    ASSERT_EQ(Stamp(video, 10.04), 1);
    ASSERT_EQ(Stamp(audio, 10.02), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.02));
}

TEST(StreamClock, AStreamJumpingAfterAnotherJoinsItsNewLine)
{
    Clocks clocks;
    CStreamClock& video = clocks.Add(VIDEO);
    CStreamClock& audio = clocks.Add(AUDIO);
    clocks.Start();
    Stamp(video, 10.0);
    Stamp(audio, 10.01);
    Stamp(video, 10.04);
    Stamp(audio, 10.03);
    // A splice: both streams go on 50 s later, video first.
    ASSERT_EQ(Stamp(video, 60.0), 1);
    EXPECT_EQ(video.mapped, Seconds(0.04));
    ASSERT_EQ(Stamp(audio, 60.01), 1);
    EXPECT_EQ(audio.mapped, Seconds(0.05)) << "in step with the video, not with its own last time";
    // Joining never takes a stream back in time.
    Clocks back;
    CStreamClock& v = back.Add(VIDEO);
    CStreamClock& a = back.Add(AUDIO);
    back.Start();
    Stamp(v, 10.0);
    Stamp(a, 10.2);
    Stamp(v, 60.0); // maps to 0
    ASSERT_EQ(Stamp(a, 60.01), 1);
    EXPECT_EQ(a.mapped, Seconds(0.2));
}

TEST(StreamClock, MapTimeMakesThisStreamsLastStampTheGivenTime)
{
    Clocks clocks;
    CStreamClock& video = clocks.Add(VIDEO);
    CStreamClock& audio = clocks.Add(AUDIO);
    clocks.Start();
    Stamp(video, 30.0);
    Stamp(video, 30.4);
    Stamp(audio, 30.2);
    Stamp(audio, 30.3);
    EXPECT_EQ(video.MapTime(Seconds(7)), 1);
    EXPECT_EQ(video.offset + (video.lastStamp - video.anchor), Seconds(7));
    EXPECT_EQ(audio.offset + (audio.lastStamp - audio.anchor), 0);
}

TEST(StreamClock, TheStampWrapIsAJumpThatOutputTimeRunsThrough)
{
    Clocks clocks;
    CStreamClock& video = clocks.Add(VIDEO);
    clocks.Start();
    const int64_t wrap = int64_t(1) << 33;
    int64_t ticks = wrap - 3 * 3600;
    REFERENCE_TIME previous = -1;
    for (int frame = 0; frame < 8; ++frame, ticks = (ticks + 3600) % wrap) {
        ASSERT_EQ(video.Update(CLOCK_UPDATE_STAMP, TimeFrom90kHz(ticks), MAX_TIME, nullptr), 1);
        if (previous >= 0) {
            EXPECT_LE(video.mapped - previous, TimeFrom90kHz(3600)) << frame;
        }
        EXPECT_GE(video.mapped, previous) << frame;
        previous = video.mapped;
    }
}

TEST(StreamClock, UnsetAndExtremeValuesNeverOverflow)
{
    Clocks clocks;
    CStreamClock& audio = clocks.Add(AUDIO);
    CStreamClock& video = clocks.Add(VIDEO);
    // The end time starts unset: nothing is past it.
    const REFERENCE_TIME farAway = MAX_TIME;
    EXPECT_EQ(audio.IsPastEnd(&farAway), 0);
    audio.endTime = Seconds(10);
    const REFERENCE_TIME later = Seconds(11);
    EXPECT_EQ(audio.IsPastEnd(&later), 1);

    clocks.Start(MIN_TIME);
    EXPECT_EQ(video.Update(CLOCK_UPDATE_STAMP, MAX_TIME - 1, MAX_TIME, nullptr), 1);
    EXPECT_EQ(video.Update(CLOCK_UPDATE_STAMP, MIN_TIME + 1, MAX_TIME, nullptr), 1);
    EXPECT_EQ(audio.Update(CLOCK_UPDATE_STAMP, MIN_TIME + 1, MIN_TIME, nullptr), 1);
    EXPECT_EQ(audio.Update(CLOCK_UPDATE_STAMP, MAX_TIME - 1, 0, nullptr), 1);
    EXPECT_EQ(video.MapTime(MAX_TIME), 1);
    EXPECT_EQ(audio.Update(7, 0, 0, nullptr), 1); // unknown types change nothing
}

} // namespace
