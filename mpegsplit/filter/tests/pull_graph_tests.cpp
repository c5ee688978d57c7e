// The input side in a real filter graph: connection to a memory-backed reader, the pull of
// every byte in order through the ring, state cycles, growing sources, failures and the pause
// hold.
#include <algorithm>
#include <thread>

#include "mpegsplit/core/media_time.h"

#include "mpegsplit/filter/tests/splitter_harness.h"

namespace {

// One timeout, in milliseconds, for every wait in these tests.
const DWORD WAIT_MS = 10000;

// The source offers the pattern's bytes; every other source setting keeps its default.
MemorySourceConfig SourceOf(size_t bytes)
{
    MemorySourceConfig c;
    c.data = PatternBytes(bytes);
    return c;
}

std::vector<BYTE> Prefix(const std::vector<BYTE>& v, size_t n)
{
    // n is clamped to the vector's size, so asking for 200 bytes of a 100-byte vector gives all
    // 100.
    return std::vector<BYTE>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

std::vector<BYTE> Consumed(CTestSplitter* p)
{
    // The pull thread appends to the record while a test runs, so it is copied under the record's
    // lock.
    CAutoLock lock(&p->record.lock);
    return p->record.consumed;
}

int Calls(CTestSplitter* p)
{
    CAutoLock lock(&p->record.lock);
    return p->record.calls;
}

class PullGraph : public ::testing::Test {
protected:
    ComScope com;
};

TEST_F(PullGraph, EveryByteReachesTheParserInOrderAcrossWraps)
{
    // Buffers of 4 KiB in a ring of 8, a source that is not a whole number of buffers, and a
    // parser that keeps a tail back every time: the ring wraps the tail many times.
    struct Case {
        size_t bytes;
        LONG keepTail;
    } cases[] = {{100000, 0}, {100003, 7}, {4096 * 8 * 3, 1000}};
    for (const Case& c : cases) {
        ParserScript script;
        script.keepTail = c.keepTail;
        SplitterGraph g(SourceOf(c.bytes), script);
        ASSERT_EQ(S_OK, g.Connect());
        ASSERT_EQ(S_OK, g.control->Run());
        ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS));
        g.control->Stop();
        // The tail kept back on the last call is never consumed: for 100003 bytes and a tail of 7
        // the parser sees 99996 bytes.
        const std::vector<BYTE> expected = Prefix(PatternBytes(c.bytes), c.bytes - c.keepTail);
        EXPECT_EQ(expected, Consumed(g.pSplitter)) << c.bytes << " bytes, tail " << c.keepTail;
        CAutoLock lock(&g.pSplitter->record.lock);
        // Each call is told the source position of the first byte it is offered: the bytes
        // consumed before it.
        LONGLONG done = 0;
        for (size_t i = 0; i < g.pSplitter->record.positions.size(); i++) {
            ASSERT_EQ(done, g.pSplitter->record.positions[i]) << "call " << i;
            // Every call but the last is offered a full buffer and consumes all but keepTail, so
            // call i starts at i * 4096 - keepTail; with a tail of 1000 the second call starts at
            // 3096.
            done = static_cast<LONGLONG>(i + 1) * 4096 - c.keepTail;
        }
        // Only the first call of the pass is flagged as a discontinuity.
        EXPECT_TRUE(g.pSplitter->record.discontinuities.front());
        EXPECT_EQ(1, static_cast<int>(std::count(g.pSplitter->record.discontinuities.begin(),
                                                 g.pSplitter->record.discontinuities.end(), true)));
        EXPECT_EQ(0, g.CountEvents(EC_ERRORABORT));
    }
}

TEST_F(PullGraph, RunStopRunPlaysTwice)
{
    SplitterGraph g(SourceOf(50000), ParserScript());
    ASSERT_EQ(S_OK, g.Connect());
    // The count passed to WaitForEndOfStream grows with each round, so each round must bring one
    // more end of stream.
    for (LONG round = 1; round <= 2; round++) {
        ASSERT_EQ(S_OK, g.control->Run());
        ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(round, WAIT_MS)) << "round " << round;
        ASSERT_EQ(S_OK, g.control->Stop());
    }
    const std::vector<BYTE> once = PatternBytes(50000);
    std::vector<BYTE> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // Each Run starts the pull from the start of the source, so the parser sees the whole source
    // twice.
    EXPECT_EQ(twice, Consumed(g.pSplitter));
}

TEST_F(PullGraph, QuickStateCyclesNeitherHangNorReportErrors)
{
    ParserScript script;
    script.keepTail = 100;
    SplitterGraph g(SourceOf(400000), script);
    ASSERT_EQ(S_OK, g.Connect());
    for (int i = 0; i < 10; i++) {
        // Only Run and Stop are asserted; Pause and the second Run may fail without ending the
        // loop, as long as nothing hangs.
        ASSERT_EQ(S_OK, g.control->Run());
        g.control->Pause();
        g.control->Run();
        ASSERT_EQ(S_OK, g.control->Stop());
    }
    EXPECT_EQ(0, g.CountEvents(EC_ERRORABORT));
    FILTER_STATE state;
    EXPECT_EQ(S_OK, g.pSplitter->GetState(0, &state));
    // After the cycles the filter must report itself stopped.
    EXPECT_EQ(State_Stopped, state);
}

TEST_F(PullGraph, AGrowingSourceIsReadOnToItsNewEnd)
{
    MemorySourceConfig source = SourceOf(60000);
    source.availableLength = 10000;
    SplitterGraph g(source, ParserScript());
    // The hook raises the available length during the source's second read, so the pull meets the
    // new end only while it is under way.
    g.pSource->SetReadHook([&g](int read) {
        if (read == 2)
            g.pSource->SetAvailableLength(60000);
    });
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS));
    g.control->Stop();
    EXPECT_EQ(PatternBytes(60000), Consumed(g.pSplitter));
}

TEST_F(PullGraph, APassEndingAtTheAvailableEndSendsOnlyRealBytesAndNoEndOfStream)
{
    MemorySourceConfig source = SourceOf(60000);
    source.availableLength = 10000;
    SplitterGraph g(source, ParserScript());
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.control->Run());
    const DWORD start = GetTickCount();
    // The loop polls until the first 10000 bytes arrive; the pause after it gives any bytes past
    // the available end time to show up.
    while (Consumed(g.pSplitter).size() < 10000 && GetTickCount() - start < WAIT_MS)
        Sleep(10);
    Sleep(200);
    g.control->Stop();
    EXPECT_EQ(Prefix(PatternBytes(60000), 10000), Consumed(g.pSplitter));
    // The pull waits at the available end instead of ending the stream.
    EXPECT_EQ(0, g.pSplitter->endOfStreams);
    EXPECT_EQ(0, g.CountEvents(EC_ERRORABORT));
}

TEST_F(PullGraph, AFailureIsReportedOnceWithOneEndOfStream)
{
    struct Case {
        const char* what;
        // Each case makes exactly one of the read, the parser or the ring fail.
        int failAtRead;
        int failAtCall;
        LONG keepTail;
        HRESULT expected;
        bool throws;
    } cases[] = {
        {"read", 3, 0, 0, E_ACCESSDENIED, false},
        {"parser", 0, 2, 0, E_ACCESSDENIED, false},
        // A parser that never lets go fills the ring; its tail cannot be moved to the start.
        {"ring", 0, 0, 1 << 30, VFW_E_BUFFER_OVERFLOW, false},
        // An exception on the pull thread ends neither the thread nor the process.
        {"exception", 0, 2, 0, E_UNEXPECTED, true},
    };
    for (const Case& c : cases) {
        MemorySourceConfig source = SourceOf(100000);
        source.failAtRead = c.failAtRead;
        source.failResult = E_ACCESSDENIED;
        ParserScript script;
        script.failAtCall = c.failAtCall;
        script.failResult = E_ACCESSDENIED;
        script.keepTail = c.keepTail;
        script.throwAtFail = c.throws;
        SplitterGraph g(source, script);
        ASSERT_EQ(S_OK, g.Connect());
        ASSERT_EQ(S_OK, g.control->Run());
        ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS)) << c.what;
        // The pause gives a second error report time to appear, if one were made.
        Sleep(200);
        g.control->Stop();
        LONG_PTR param = 0;
        // CountEvents also returns the event's parameter, which carries the failure HRESULT.
        EXPECT_EQ(1, g.CountEvents(EC_ERRORABORT, &param)) << c.what;
        EXPECT_EQ(c.expected, static_cast<HRESULT>(param)) << c.what;
        EXPECT_EQ(1, g.pSplitter->endOfStreams) << c.what;
    }
}

TEST_F(PullGraph, ThePullStopsAtTheStopPosition)
{
    SplitterGraph g(SourceOf(200000), ParserScript());
    ASSERT_EQ(S_OK, g.Connect());
    CSplitterInputPin* pin = g.pSplitter->GetInputPin();
    // Whole buffers are read: the pass ends with the buffer that reaches the stop.
    ASSERT_EQ(S_OK, pin->SetRange(0, 10000LL * 10000000));
    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS));
    g.control->Stop();
    EXPECT_EQ(Prefix(PatternBytes(200000), 12288), Consumed(g.pSplitter));
    // An empty range ends at once.
    ASSERT_EQ(S_OK, pin->SetRange(5000LL * 10000000, 5000LL * 10000000));
    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(2, WAIT_MS));
    g.control->Stop();
    EXPECT_EQ(12288u, Consumed(g.pSplitter).size());
}

TEST_F(PullGraph, TheLengthsComeFromTheReader)
{
    MemorySourceConfig source = SourceOf(5000);
    source.totalLength = 9000;
    SplitterGraph g(source, ParserScript());
    CSplitterInputPin* pin = g.pSplitter->GetInputPin();
    // Before the connection the pin has no reader, so it reports 0.
    EXPECT_EQ(0, pin->GetTotalLength());
    ASSERT_EQ(S_OK, g.Connect());
    // The total comes from the reader's own setting, 9000, while the available length is the 5000
    // bytes it holds.
    EXPECT_EQ(9000, pin->GetTotalLength());
    EXPECT_EQ(5000, pin->GetAvailableLength());
}

TEST_F(PullGraph, AReaderThatInsistsOnItsOwnAllocatorIsRefused)
{
    MemorySourceConfig source = SourceOf(5000);
    source.insistOwnAllocator = true;
    SplitterGraph g(source, ParserScript());
    EXPECT_TRUE(FAILED(g.Connect()));
    EXPECT_FALSE(g.pSplitter->GetInputPin()->IsConnected());
    // A refused connection keeps no input allocator.
    EXPECT_EQ(nullptr, g.pSplitter->GetInputAllocator());
}

TEST_F(PullGraph, AFailedAnalysisLeavesEverythingDisconnected)
{
    ParserScript script;
    script.analysisResult = VFW_E_TYPE_NOT_ACCEPTED;
    // The analysis makes two output pins before it fails, so their removal can be checked.
    script.outputPins = 2;
    SplitterGraph g(SourceOf(5000), script);
    EXPECT_TRUE(FAILED(g.Connect()));
    EXPECT_FALSE(g.pSplitter->GetInputPin()->IsConnected());
    // Only the input pin remains, and no parser is kept.
    EXPECT_EQ(1, g.pSplitter->GetPinCount()) << "the analysis' output pins went with it";
    EXPECT_EQ(nullptr, g.pSplitter->Parser());
}

TEST_F(PullGraph, ThePauseHoldStopsThePullUntilReleased)
{
    ParserScript script;
    script.outputPins = 1;
    SplitterGraph g(SourceOf(300000), script);
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(2, g.pSplitter->GetPinCount());
    g.pSplitter->frameReady = 1;
    // A host asks for the hold while paused, here just before the second buffer arrives (the
    // reads before the first are the connection's).
    const int connectReads = g.pSource->ReadCount();
    g.pSource->SetReadHook([&g, connectReads](int read) {
        if (read == connectReads + 2)
            g.pSplitter->SetPauseHold(TRUE);
    });
    ASSERT_EQ(S_OK, g.control->Pause());
    const DWORD start = GetTickCount();
    while (Calls(g.pSplitter) < 2 && GetTickCount() - start < WAIT_MS)
        Sleep(10);
    // The pause after two calls gives the worker time to go further if the hold did not stop it.
    Sleep(300);
    EXPECT_EQ(2, Calls(g.pSplitter));
    // The read during which the hold was set is still passed to the parser as the second call; no
    // read follows.
    EXPECT_EQ(connectReads + 2, g.pSource->ReadCount()) << "the worker waits before its next read";
    EXPECT_EQ(0, g.pSplitter->endOfStreams);
    EXPECT_GE(g.pSplitter->OutputPinAt(0)->segments, 1) << "the first sample set the segment";
    g.pSplitter->SetPauseHold(FALSE);
    // Releasing the hold lets the same pass continue, and every byte is consumed exactly once.
    ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS));
    EXPECT_EQ(PatternBytes(300000), Consumed(g.pSplitter));
    EXPECT_EQ(S_OK, g.control->Stop());
}

TEST_F(PullGraph, StopAndRunEndAHeldPull)
{
    ParserScript script;
    script.outputPins = 1;
    SplitterGraph g(SourceOf(300000), script);
    ASSERT_EQ(S_OK, g.Connect());
    g.pSplitter->frameReady = 1;
    // The read at which the hold is asked for; moved on before each pass.
    volatile LONG holdAt = 3;
    g.pSource->SetReadHook([&](int read) {
        if (read == holdAt)
            g.pSplitter->SetPauseHold(TRUE);
    });
    for (int round = 0; round < 2; round++) {
        // Each pass starts with new reads, so the hold point is moved to two reads past the
        // current count.
        holdAt = g.pSource->ReadCount() + 2;
        ASSERT_EQ(S_OK, g.control->Pause());
        const DWORD start = GetTickCount();
        while (g.pSource->ReadCount() < holdAt && GetTickCount() - start < WAIT_MS)
            Sleep(10);
        Sleep(100);
        EXPECT_EQ(holdAt, g.pSource->ReadCount()) << "held in round " << round;
        if (round == 0) {
            // In the second round the pull is left held, and the Run below must release it.
            EXPECT_EQ(S_OK, g.control->Stop()) << "stopping ends the held worker";
        }
    }
    ASSERT_EQ(S_OK, g.control->Run()) << "running lifts the hold";
    EXPECT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS));
    EXPECT_EQ(0, g.CountEvents(EC_ERRORABORT));
}

TEST_F(PullGraph, ARepositionWhilePullingFlushesAndContinuesFromTheNewStart)
{
    ParserScript script;
    script.keepTail = 300;
    SplitterGraph g(SourceOf(400000), script);
    ASSERT_EQ(S_OK, g.Connect());
    CSplitterInputPin* pin = g.pSplitter->GetInputPin();
    HANDLE reached = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Both events are manual-reset: reached stays set for the test thread, and resume releases the
    // hook.
    HANDLE resume = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The worker waits inside its fifth read, so the reposition meets a pass under way.
    g.pSource->SetReadHook([&](int read) {
        if (read == 5) {
            SetEvent(reached);
            // The wait is bounded, so the worker cannot be held forever if the test fails before
            // setting resume.
            WaitForSingleObject(resume, WAIT_MS);
        }
    });
    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reached, WAIT_MS));
    const int flushes = g.pSource->FlushCount();
    // SetRange runs on its own thread because it waits for the held worker, which would block the
    // test thread.
    std::thread reposition([&] { EXPECT_EQ(S_OK, pin->SetRange(300000LL * 10000000, MAX_TIME)); });
    // The worker is let go only once the reposition flushes the reader and waits for it: let go
    // sooner, on a busy machine, it could finish its pass before the reposition began.
    for (DWORD waited = 0; g.pSource->FlushCount() == flushes && waited < WAIT_MS; waited += 5)
        Sleep(5);
    EXPECT_LT(flushes, g.pSource->FlushCount()) << "the reposition never flushed the reader";
    SetEvent(resume);
    reposition.join();
    ASSERT_TRUE(g.pSplitter->WaitForEndOfStream(1, WAIT_MS));
    g.control->Stop();
    CloseHandle(reached);
    CloseHandle(resume);

    CAutoLock lock(&g.pSplitter->record.lock);
    const std::vector<bool>& disc = g.pSplitter->record.discontinuities;
    ASSERT_EQ(2, static_cast<int>(std::count(disc.begin(), disc.end(), true))) << "one per pass";
    // The first pass's flag is on its first call, so the search for the second pass's flag starts
    // one call later.
    const size_t secondPass = static_cast<size_t>(std::find(disc.begin() + 1, disc.end(), true) - disc.begin());
    // 300000 s maps to byte 300000, so the second pass starts exactly there.
    EXPECT_EQ(300000, g.pSplitter->record.positions[secondPass]);
    EXPECT_EQ(0, g.pSplitter->record.carries[secondPass]) << "the flush left nothing pending";
    EXPECT_GE(g.pSplitter->record.restarts, 1);
    const std::vector<BYTE> all = PatternBytes(400000);
    // The second pass consumes from byte 300000 to the end, less the 300-byte tail kept back at
    // the end.
    const std::vector<BYTE> tail(all.begin() + 300000, all.end() - 300);
    const std::vector<BYTE>& got = g.pSplitter->record.consumed;
    ASSERT_GE(got.size(), tail.size());
    // Only the end of what was consumed is compared, since the first pass's bytes come first.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - static_cast<std::ptrdiff_t>(tail.size())));
    EXPECT_EQ(0, g.CountEvents(EC_ERRORABORT));
}

TEST(SourceReader, ReadsStopAtTheAvailableEndAndAdvanceByWhatWasRead)
{
    ComScope com;
    MemorySourceConfig source = SourceOf(100);
    source.availableLength = 40;
    CMemorySource* filter = new CMemorySource(source);
    // The filter is created with new, so the test takes the reference it releases at the end.
    filter->AddRef();
    IAsyncReader* reader = nullptr;
    ASSERT_EQ(S_OK, filter->OutputPin()->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)));
    {
        // The reader lives in this scope so it is gone before the interface it was given is
        // released.
        CSourceReader r(reader);
        BYTE buffer[32];
        memset(buffer, 0xEE, sizeof(buffer));
        LONG got = -1;
        EXPECT_EQ(S_OK, r.Read(buffer, 32, &got));
        EXPECT_EQ(32, got);
        memset(buffer, 0xEE, sizeof(buffer));
        // Only 40 - 32 = 8 bytes remain before the available end, so the short read returns
        // S_FALSE with 8.
        EXPECT_EQ(S_FALSE, r.Read(buffer, 32, &got));
        EXPECT_EQ(8, got);
        EXPECT_EQ(PatternBytes(100)[32], buffer[0]);
        EXPECT_EQ(0xEE, buffer[8]) << "nothing past the available end is written";
        LONGLONG position = 0;
        r.GetPosition(&position);
        // The position advances by what was read, 32 + 8, not by what was asked.
        EXPECT_EQ(40, position);
        // At the available end a read returns S_FALSE and reads nothing.
        EXPECT_EQ(S_FALSE, r.Read(buffer, 1, &got));
        EXPECT_EQ(0, got);
        LONGLONG total = 0;
        LONGLONG available = 0;
        r.TotalLength(&total);
        r.AvailableLength(&available);
        EXPECT_EQ(100, total);
        EXPECT_EQ(40, available);
    }
    reader->Release();
    filter->Release();
}

} // namespace
