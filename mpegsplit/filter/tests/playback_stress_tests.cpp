// The playback graph under stress: flushes from outside while the graph stops, many state
// changes with samples held downstream across Stop, and a sink that takes its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <windows.h>

#include "mpegsplit/filter/tests/playback_graph.h"

namespace {

using namespace playbacktest;

// Runs a function on a thread of its own.
class Worker {
public:
    template <typename F> explicit Worker(F f) : m_f(f)
    {
        m_h = CreateThread(nullptr, 0, Entry, this, 0, nullptr);
    }
    ~Worker()
    {
        if (m_h)
            CloseHandle(m_h);
    }
    HANDLE Handle() const { return m_h; }

private:
    static DWORD WINAPI Entry(LPVOID pv)
    {
        static_cast<Worker*>(pv)->m_f();
        return 0;
    }
    std::function<void()> m_f;
    HANDLE m_h = nullptr;
};

// A hang here would leave threads that never end: the process is ended after the report.
void FailHung(const char* what)
{
    ADD_FAILURE() << what;
    fprintf(stdout, "[  FAILED  ] %s: hung\n", what);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
}

class FlushStorm : public ::testing::TestWithParam<const char*> {};

// Then the graph plays the whole stream: every sink hears all of it, none is left refusing.
TEST_P(FlushStorm, AnEndFlushStormDuringStopsNeverDeadlocksAndTheNextPlayDeliversEverything)
{
    ComScope com;
    PlaybackGraph g(GetParam());
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
    IPin* input = g.splitter->GetInputPin();
    volatile LONG done = 0;
    // Flushes from outside, as an upstream filter may send them at any time.
    Worker storm([&] {
        while (!InterlockedCompareExchange(&done, 0, 0)) {
            input->BeginFlush();
            input->EndFlush();
        }
    });
    Worker states([&] {
        for (int i = 0; i < 200; i++) {
            g.control->Run();
            g.sinks[0]->WaitForSamples(1, 20);
            g.control->Stop();
        }
    });
    if (WaitForSingleObject(states.Handle(), 120000) != WAIT_OBJECT_0)
        FailHung("Run and Stop with an EndFlush storm");
    InterlockedExchange(&done, 1);
    if (WaitForSingleObject(storm.Handle(), 30000) != WAIT_OBJECT_0)
        FailHung("the EndFlush storm");
    g.control->Stop();
    for (CRecordingSink* sink : g.sinks)
        sink->ClearRecord();
    g.Play();
    for (size_t i = 0; i < g.sinks.size(); i++) {
        EXPECT_FALSE(g.sinks[i]->Samples().empty()) << "sink " << i;
        EXPECT_EQ(g.sinks[i]->BeginFlushCount(), g.sinks[i]->EndFlushCount()) << "sink " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlushStorm, ::testing::Values("ts/av.ts", "seek/long.ts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// Runs cycles of Run, Pause and Stop on a new graph, then takes the graph down. Each cycle
// plays until the video sink holds a hundred samples (as many passes through the video
// handler), lets go of all but its last one, pauses and stops with that sample still held: the
// input ring is stopped while one of its buffers is out and started again before it returns.
void CycleOneGraph(int cycles)
{
    // The first 520 packets of the transport fixture: enough for a hundred video samples.
    MemorySourceConfig config;
    const Bytes file = LoadFixture("ts/av.ts");
    ASSERT_GE(file.size(), 520u * 188);
    config.data.assign(file.begin(), file.begin() + 520 * 188);
    PlaybackGraph g(config);
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks(true);
    CRecordingSink* video = nullptr;
    for (size_t i = 0; i < g.sinks.size(); i++)
        if (g.Pin(i)->IsVideo())
            video = g.sinks[i];
    ASSERT_NE(nullptr, video);
    // The graph keeps the position a Stop left; every cycle plays from the start again. The
    // sinks pass the graph's seeking on to the pins, as renderers do: the filter's own face
    // follows a user setting that other tests change.
    for (CRecordingSink* sink : g.sinks)
        sink->SetSeekingPassThrough(true);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK, g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    for (int i = 0; i < cycles; i++) {
        for (CRecordingSink* sink : g.sinks)
            sink->ClearRecord();
        LONGLONG start = 0;
        EXPECT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
        ASSERT_EQ(S_OK, g.control->Run());
        ASSERT_TRUE(video->WaitForSamples(100, WAIT_MS));
        for (CRecordingSink* sink : g.sinks)
            sink->ReleaseHeld(sink == video ? 1 : 0);
        g.control->Pause();
        g.control->Stop();
    }
    seeking->Release();
    for (CRecordingSink* sink : g.sinks)
        sink->ReleaseHeld();
}

// What a process keeps after a number of graphs are made and taken down.
struct LeftBehind {
    ULONG_PTR handles; // how far the handle mark moved
    SIZE_T heap;
};

template <typename F> LeftBehind LeftBehindBy(int graphs, F makeGraph)
{
    const ULONG_PTR handles = HandleWatermark();
    const SIZE_T heap = HeapBytesInUse();
    for (int i = 0; i < graphs && !::testing::Test::HasFatalFailure(); i++)
        makeGraph();
    const ULONG_PTR handlesAfter = HandleWatermark();
    const SIZE_T heapAfter = HeapBytesInUse();
    return {handlesAfter > handles ? handlesAfter - handles : 0, heapAfter > heap ? heapAfter - heap : 0};
}

// The system's filter graph, made and released with nothing in it. Under Wine each one keeps an
// event handle and the 48-byte record of a critical section it never deletes; a test of ours
// that makes graphs holds its own code to no more than that.
void EmptyGraph()
{
    IGraphBuilder* graph = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph))))
        graph->Release();
}

void ConnectedGraph()
{
    PlaybackGraph g("ts/av.ts");
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
}

// Graphs built and connected (the file source, the splitter with its engine, a sink on every
// pin) and taken down without playing leave no handle or memory beyond what as many empty
// graphs leave.
TEST(PlaybackStress, ConnectedGraphsTakenDownLeaveNothingBeyondWhatTheSystemGraphKeeps)
{
    ComScope com;
    // Once each first, so that what the system keeps after its first use is counted in.
    EmptyGraph();
    ConnectedGraph();
    const LeftBehind system = LeftBehindBy(20, EmptyGraph);
    const LeftBehind ours = LeftBehindBy(20, ConnectedGraph);
    printf("20 empty graphs: handle mark +%lu, heap +%lu bytes; 20 connected graphs: handle mark +%lu, heap +%lu bytes\n",
           static_cast<unsigned long>(system.handles), static_cast<unsigned long>(system.heap),
           static_cast<unsigned long>(ours.handles), static_cast<unsigned long>(ours.heap));
    EXPECT_LE(ours.handles, system.handles);
    // Room for rounding only: a block of 13 bytes or more kept by every graph of ours fails this.
    EXPECT_LE(ours.heap, system.heap + 256);
}

TEST(PlaybackStress, HandlesAndObjectsStayFlatOverStateChangesWithSamplesHeldAcrossStop)
{
    ComScope com;
    // One graph first, so that what the system keeps after its first use is counted in.
    CycleOneGraph(5);
    const ULONG_PTR system = LeftBehindBy(10, EmptyGraph).handles;
    const ULONG_PTR handles = HandleWatermark();
    const LONG objects = CBaseObject::ObjectsActive();
    const SIZE_T memory = HeapBytesInUse();
    for (int graph = 0; graph < 10 && !HasFatalFailure(); graph++)
        CycleOneGraph(100);
    const ULONG_PTR handlesAfter = HandleWatermark();
    const LONG objectsAfter = CBaseObject::ObjectsActive();
    const SIZE_T memoryAfter = HeapBytesInUse();
    printf("handle mark %lu -> %lu, objects %ld -> %ld, heap bytes %lu -> %lu\n", static_cast<unsigned long>(handles),
           static_cast<unsigned long>(handlesAfter), objects, objectsAfter, static_cast<unsigned long>(memory),
           static_cast<unsigned long>(memoryAfter));
    printf("10 empty graphs move the handle mark by %lu\n", static_cast<unsigned long>(system));
    // What the system's graph keeps for each graph, and nothing more.
    EXPECT_LE(handlesAfter, handles + system);
    EXPECT_EQ(objectsAfter, objects) << "every object of the ten graphs is gone";
    // Nothing left behind by the cycle: 24 bytes a cycle (a lock's memory that its destructor
    // does not free) would already make 24 KB.
    EXPECT_LT(memoryAfter, memory + 16 * 1024);
}

TEST(PlaybackStress, StopReturnsAfterOneDeliveryWithASlowSink)
{
    ComScope com;
    PlaybackGraph g("ts/av.ts");
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
    // Every sample takes 50 ms downstream: the queues fill with everything the ring holds.
    for (CRecordingSink* sink : g.sinks)
        sink->SetReceiveDelay(50);
    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_TRUE(g.sinks[0]->WaitForSamples(3, WAIT_MS));
    // The splitter's own Stop: its queues drop what they have not delivered and wait for the
    // sample in delivery at most.
    const DWORD start = GetTickCount();
    EXPECT_EQ(S_OK, g.splitter->Stop());
    const DWORD spent = GetTickCount() - start;
    EXPECT_LT(spent, 1000u) << "Stop took " << spent << " ms";
    const size_t delivered = g.sinks[0]->Samples().size();
    Sleep(200);
    EXPECT_EQ(delivered, g.sinks[0]->Samples().size()) << "nothing goes downstream after Stop";
    g.control->Stop();
}

// A flush from upstream that a stop of the splitter cuts in two: the graph has stopped the sinks
// already (it stops them first), the flush begins downstream, the splitter stops and drops its
// queues, and the flush ends. Downstream hears the end of the flush all the same: a sink left
// flushing refuses every sample, and a whole play after it delivered nothing but the end of
// the stream.
TEST(PlaybackStress, AFlushThatAStopCutsInTwoIsEndedDownstream)
{
    ComScope com;
    PlaybackGraph g("ts/av.ts");
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
    IPin* input = g.splitter->GetInputPin();
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    for (CRecordingSink* sink : g.sinks)
        sink->Stop();
    input->BeginFlush();
    g.splitter->Stop();
    input->EndFlush();
    g.control->Stop();
    for (size_t i = 0; i < g.sinks.size(); i++) {
        EXPECT_GT(g.sinks[i]->BeginFlushCount(), 0) << "sink " << i;
        EXPECT_EQ(g.sinks[i]->BeginFlushCount(), g.sinks[i]->EndFlushCount()) << "sink " << i;
        g.sinks[i]->ClearRecord();
    }
    g.Play();
    for (size_t i = 0; i < g.sinks.size(); i++)
        EXPECT_FALSE(g.sinks[i]->Samples().empty()) << "sink " << i;
}

} // namespace
