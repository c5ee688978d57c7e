// The filter's event sinks: advising through ISplitterEvents, the stream event's VARIANT array,
// the order sinks hear in, sinks that change the list from inside their callback, and events
// fired and sinks unadvised on several threads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/tests/filter_object_fixture.h"

namespace {

// What a sink saw of one event, read before the call returned.
struct SeenEvent {
    char sink;
    GUID id;
    VARTYPE vt;
    UINT dims;
    LONG lower;
    LONG upper;
    VARTYPE types[3];
    BYTE program;
    BYTE streamId;
    double time;
};

SeenEvent Decode(GUID id, const VARIANT& data)
{
    SeenEvent e = {};
    e.id = id;
    e.vt = data.vt;
    if (data.vt != (VT_ARRAY | VT_VARIANT) || !data.parray)
        return e;
    e.dims = SafeArrayGetDim(data.parray);
    SafeArrayGetLBound(data.parray, 1, &e.lower);
    SafeArrayGetUBound(data.parray, 1, &e.upper);
    for (LONG i = 0; i < 3; i++) {
        VARIANT v;
        VariantInit(&v);
        if (FAILED(SafeArrayGetElement(data.parray, &i, &v)))
            continue;
        e.types[i] = v.vt;
        if (i == 0)
            e.program = v.bVal;
        else if (i == 1)
            e.streamId = v.bVal;
        else
            e.time = v.date;
        VariantClear(&v);
    }
    return e;
}

// A sink named by a letter that logs what it hears and then runs the test's action.
class RecordingSink : public ISplitterEventSink {
public:
    RecordingSink(char name, std::vector<SeenEvent>* log) : m_name(name), m_log(log) {}
    HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID id, VARIANT data) override
    {
        SeenEvent e = Decode(id, data);
        e.sink = m_name;
        m_log->push_back(e);
        if (onEvent)
            onEvent();
        return S_OK;
    }
    std::function<void()> onEvent;

private:
    char m_name;
    std::vector<SeenEvent>* m_log;
};

class EventSinks : public FilterObjectTest {
protected:
    void SetUp() override
    {
        FilterObjectTest::SetUp();
        ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISplitterEvents, reinterpret_cast<void**>(&events)));
    }
    void TearDown() override
    {
        if (events)
            events->Release();
        FilterObjectTest::TearDown();
    }

    // The sinks that heard the next stream event, in the order they heard it.
    std::string Fire()
    {
        log.clear();
        EXPECT_EQ(S_OK, filter->EventSinks().FireStreamEvent(1, 0xE0, -1));
        std::string heard;
        for (const SeenEvent& e : log)
            heard += e.sink;
        return heard;
    }

    ISplitterEvents* events = nullptr;
    std::vector<SeenEvent> log;
    RecordingSink a{'A', &log}, b{'B', &log}, c{'C', &log}, d{'D', &log};
};

TEST_F(EventSinks, TheStreamEventCarriesProgramStreamAndTimeInAVariantArray)
{
    EXPECT_EQ(S_OK, filter->EventSinks().FireStreamEvent(1, 0xE0, -1)) << "no sink advised";
    ASSERT_EQ(S_OK, events->Advise(&a));
    struct Case {
        BYTE program;
        BYTE streamId;
        LONGLONG time;
        double expectedTime;
    } cases[] = {
        // The time is the 100 ns count as it stands, not days; the engine passes -1.
        {1, 0xE0, -1, -1.0},
        {255, 0xE1, 0, 0.0},
        {0, 0xC0, 36000000000LL, 36000000000.0},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(S_OK, filter->EventSinks().FireStreamEvent(c.program, c.streamId, c.time));
        ASSERT_EQ(1u, log.size());
        const SeenEvent& e = log[0];
        EXPECT_EQ(SPLITTER_EVENT_STREAM, e.id);
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, e.vt);
        EXPECT_EQ(1u, e.dims);
        EXPECT_EQ(0, e.lower);
        EXPECT_EQ(2, e.upper);
        EXPECT_EQ(VT_UI1, e.types[0]);
        EXPECT_EQ(VT_UI1, e.types[1]);
        EXPECT_EQ(VT_DATE, e.types[2]);
        EXPECT_EQ(c.program, e.program);
        EXPECT_EQ(c.streamId, e.streamId);
        EXPECT_EQ(c.expectedTime, e.time);
    }
}

TEST_F(EventSinks, SinksHearInTheOrderAdvisedOncePerEvent)
{
    for (ISplitterEventSink* sink : {static_cast<ISplitterEventSink*>(&a), static_cast<ISplitterEventSink*>(&b),
                                     static_cast<ISplitterEventSink*>(&c), static_cast<ISplitterEventSink*>(&a),
                                     static_cast<ISplitterEventSink*>(nullptr)})
        EXPECT_EQ(S_OK, events->Advise(sink));
    // One entry per distinct pointer; the NULL sink holds one and is never called.
    EXPECT_EQ(4u, filter->EventSinks().Count());
    EXPECT_EQ("ABC", Fire());

    EXPECT_EQ(S_OK, events->Unadvise(&d)) << "a sink never advised";
    EXPECT_EQ(4u, filter->EventSinks().Count());
    EXPECT_EQ(S_OK, events->Unadvise(&b));
    EXPECT_EQ(S_OK, events->Unadvise(nullptr));
    EXPECT_EQ(2u, filter->EventSinks().Count());
    EXPECT_EQ("AC", Fire());
}

TEST_F(EventSinks, ASinkMayChangeTheListFromInsideItsCallback)
{
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* first;
        const char* second;
    } cases[] = {
        {"unadvises itself", [this] { events->Unadvise(&a); }, "ABC", "BC"},
        {"unadvises a sink not yet called", [this] { events->Unadvise(&c); }, "AB", "AB"},
        {"advises another", [this] { events->Advise(&d); }, "ABC", "ABCD"},
        {"unadvises and advises itself again",
         [this] {
             events->Unadvise(&a);
             events->Advise(&a);
         },
         "ABC", "BCA"},
        // The broadcasting thread may fire again from a callback: the nested event goes out
        // whole, inside the call.
        {"fires an event itself", [this] { filter->EventSinks().FireStreamEvent(1, 0xE0, -1); }, "AABCBC", "ABC"},
    };
    for (const Case& test : cases) {
        for (RecordingSink* sink : {&a, &b, &c, &d})
            events->Unadvise(sink);
        for (RecordingSink* sink : {&a, &b, &c})
            events->Advise(sink);
        bool done = false;
        a.onEvent = [&] {
            if (!done) {
                done = true;
                test.action();
            }
        };
        EXPECT_EQ(test.first, Fire()) << test.what;
        EXPECT_EQ(test.second, Fire()) << test.what;
    }
    a.onEvent = nullptr;
}

struct ListChange {
    ISplitterEvents* events;
    ISplitterEventSink* advise;
    ISplitterEventSink* unadvise;
};

DWORD WINAPI ChangeList(void* p)
{
    const ListChange* change = static_cast<ListChange*>(p);
    change->events->Advise(change->advise);
    change->events->Unadvise(change->unadvise);
    return 0;
}

TEST_F(EventSinks, ASinkMayWaitForAnotherThreadThatChangesTheList)
{
    events->Advise(&a);
    events->Advise(&b);
    ListChange change = {events, &d, &b};
    DWORD waited = WAIT_FAILED;
    HANDLE thread = nullptr;
    a.onEvent = [&] {
        thread = CreateThread(nullptr, 0, ChangeList, &change, 0, nullptr);
        waited = WaitForSingleObject(thread, 10000);
    };
    const std::string heard = Fire();
    // A thread still blocked finishes once the broadcast is over.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waited) << "the list is not locked while sinks run";
    EXPECT_EQ("A", heard) << "B was unadvised before its turn";
    a.onEvent = nullptr;
    EXPECT_EQ("AD", Fire());
}

// A sink that holds its callback open until released, and notes whether it was called while its
// client had already freed it.
class HeldSink : public ISplitterEventSink {
public:
    HeldSink() : entered(CreateEvent(nullptr, TRUE, FALSE, nullptr)), release(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~HeldSink()
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
    HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID, VARIANT) override
    {
        if (freed)
            calledAfterFree++;
        SetEvent(entered);
        WaitForSingleObject(release, 30000);
        if (freed)
            calledAfterFree++;
        return S_OK;
    }
    HANDLE entered;
    HANDLE release;
    volatile LONG freed = 0;
    LONG calledAfterFree = 0;
};

struct Unadvising {
    ISplitterEvents* events;
    HeldSink* sink;
};

// A client that unadvises its sink and frees it as soon as Unadvise returns.
DWORD WINAPI UnadviseAndFree(void* p)
{
    const Unadvising* u = static_cast<Unadvising*>(p);
    u->events->Unadvise(u->sink);
    InterlockedExchange(&u->sink->freed, 1);
    return 0;
}

DWORD WINAPI FireOnce(void* p)
{
    static_cast<CMpegSplitterFilter*>(p)->EventSinks().FireStreamEvent(1, 0xE0, -1);
    return 0;
}

TEST_F(EventSinks, UnadviseReturnsOnlyOnceNoCallToTheSinkIsUnderWay)
{
    HeldSink held;
    ASSERT_EQ(S_OK, events->Advise(&held));
    HANDLE firing = CreateThread(nullptr, 0, FireOnce, filter, 0, nullptr);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(held.entered, 30000));
    // The sink is inside its callback: another thread unadvises it and frees it once Unadvise
    // returns. A faulty Unadvise returns at once, so the client has freed the sink before the
    // callback goes on; a sound one is still waiting for the call when the callback goes on.
    Unadvising u = {events, &held};
    HANDLE client = CreateThread(nullptr, 0, UnadviseAndFree, &u, 0, nullptr);
    const DWORD clientDone = WaitForSingleObject(client, 500);
    SetEvent(held.release);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(firing, 30000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(client, 30000)) << "Unadvise returns once the call ends";
    CloseHandle(firing);
    CloseHandle(client);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), clientDone) << "Unadvise returned while the sink was being called";
    EXPECT_EQ(0, held.calledAfterFree) << "the sink was called after its client freed it";
    EXPECT_EQ(1, held.freed);
    // Unadvised, it hears nothing more.
    ResetEvent(held.entered);
    EXPECT_EQ("", Fire());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(held.entered, 0));
}

// A sink that, called on its own thread, waits until the other thread is firing too and then
// unadvises the other sink; a sink it unadvised notes any call that still reaches it.
class CrossingSink : public ISplitterEventSink {
public:
    HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID, VARIANT) override
    {
        if (gone)
            calledAfterUnadvise++;
        if (GetCurrentThreadId() != thread)
            return S_OK;
        WaitForSingleObject(otherFiring, 30000);
        events->Unadvise(other);
        InterlockedExchange(&other->gone, 1);
        return S_OK;
    }
    volatile DWORD thread = 0;
    HANDLE otherFiring = nullptr;
    CrossingSink* other = nullptr;
    ISplitterEvents* events = nullptr;
    volatile LONG gone = 0;
    LONG calledAfterUnadvise = 0;
};

struct CrossingFire {
    CMpegSplitterFilter* filter;
    CrossingSink* sink;
    HANDLE start;
    HANDLE firing;
};

DWORD WINAPI FireWhenStarted(void* p)
{
    const CrossingFire* f = static_cast<CrossingFire*>(p);
    f->sink->thread = GetCurrentThreadId();
    WaitForSingleObject(f->start, 30000);
    SetEvent(f->firing);
    f->filter->EventSinks().FireStreamEvent(1, 0xE0, -1);
    return 0;
}

// Two events fired on two threads; X's callback on the first unadvises Y once the second fires,
// and Y's callback on the second unadvises X once the first fires. Whichever broadcast goes first
// takes the other sink out before its turn: neither Unadvise waits for the other, one sink stays,
// and neither is called once it is out.
TEST_F(EventSinks, TwoSinksThatUnadviseEachOtherFromTheirCallbacksOnTwoThreadsBothReturn)
{
    CrossingSink x;
    CrossingSink y;
    x.other = &y;
    y.other = &x;
    x.events = y.events = events;
    ASSERT_EQ(S_OK, events->Advise(&x));
    ASSERT_EQ(S_OK, events->Advise(&y));
    HANDLE start = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE firing[2] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    x.otherFiring = firing[1];
    y.otherFiring = firing[0];
    CrossingFire fx = {filter, &x, start, firing[0]};
    CrossingFire fy = {filter, &y, start, firing[1]};
    HANDLE threads[2] = {CreateThread(nullptr, 0, FireWhenStarted, &fx, 0, nullptr),
                         CreateThread(nullptr, 0, FireWhenStarted, &fy, 0, nullptr)};
    // Each thread has taken its sink before either event is fired.
    while (!x.thread || !y.thread)
        Sleep(1);
    SetEvent(start);
    const DWORD done = WaitForMultipleObjects(2, threads, TRUE, 20000);
    if (done == WAIT_TIMEOUT) {
        // Both threads wait for each other for good: the process cannot take them down.
        ADD_FAILURE() << "the two Unadvise calls wait for each other";
        fprintf(stdout, "[  FAILED  ] two sinks unadvising each other: hung\n");
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    for (HANDLE h : threads)
        CloseHandle(h);
    for (HANDLE h : firing)
        CloseHandle(h);
    CloseHandle(start);
    EXPECT_EQ(1u, filter->EventSinks().Count()) << "the first broadcast took the other sink out before its turn";
    EXPECT_EQ(1, x.gone + y.gone);
    EXPECT_EQ(0, x.calledAfterUnadvise);
    EXPECT_EQ(0, y.calledAfterUnadvise);
}

// Sinks that log the events they hear by the time the event carries, and note how many sink
// calls were under way at once, on any thread.
struct OverlapWatch {
    volatile LONG inside = 0;
    volatile LONG most = 0;
};

class OrderSink : public ISplitterEventSink {
public:
    explicit OrderSink(OverlapWatch* watch) : m_watch(watch) {}
    HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID id, VARIANT data) override
    {
        const LONG now = InterlockedIncrement(&m_watch->inside);
        for (LONG most = m_watch->most; now > most; most = m_watch->most)
            InterlockedCompareExchange(&m_watch->most, now, most);
        const double time = Decode(id, data).time;
        {
            CAutoLock lock(&m_cs);
            m_heard.push_back(time);
        }
        if (onEvent)
            onEvent(time);
        InterlockedDecrement(&m_watch->inside);
        return S_OK;
    }
    std::vector<double> Heard()
    {
        CAutoLock lock(&m_cs);
        return m_heard;
    }
    std::function<void(double)> onEvent;

private:
    OverlapWatch* m_watch;
    CCritSec m_cs;
    std::vector<double> m_heard;
};

struct TimedFire {
    CMpegSplitterFilter* filter;
    LONGLONG first;
    int count;
    HANDLE start;
};

// Fires `count` events carrying the times first, first + 1, ...
DWORD WINAPI FireRun(void* p)
{
    const TimedFire* f = static_cast<TimedFire*>(p);
    if (f->start)
        WaitForSingleObject(f->start, 30000);
    for (int i = 0; i < f->count; i++) {
        f->filter->EventSinks().FireStreamEvent(1, 0xE0, f->first + i);
        // Now and then another thread's turn, so that the runs interleave.
        if (i % 3 == 0)
            Sleep(0);
    }
    return 0;
}

// The first sink holds the first event until the second sink hears anything (or a while): a
// second thread's event that went out meanwhile would reach both sinks at once and in the
// other order. One broadcast at a time holds the second event until the first is over.
TEST_F(EventSinks, AnEventFiredDuringAnotherThreadsBroadcastWaitsForItsEnd)
{
    OverlapWatch watch;
    OrderSink first(&watch);
    OrderSink second(&watch);
    HANDLE firstHeld = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE secondHeard = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    first.onEvent = [&](double time) {
        if (time == 1.0) {
            SetEvent(firstHeld);
            WaitForSingleObject(secondHeard, 1000);
        }
    };
    second.onEvent = [&](double) { SetEvent(secondHeard); };
    ASSERT_EQ(S_OK, events->Advise(&first));
    ASSERT_EQ(S_OK, events->Advise(&second));
    TimedFire one = {filter, 1, 1, nullptr};
    TimedFire two = {filter, 2, 1, nullptr};
    HANDLE threadOne = CreateThread(nullptr, 0, FireRun, &one, 0, nullptr);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(firstHeld, 30000));
    HANDLE threadTwo = CreateThread(nullptr, 0, FireRun, &two, 0, nullptr);
    HANDLE threads[2] = {threadOne, threadTwo};
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMultipleObjects(2, threads, TRUE, 30000));
    for (HANDLE h : {threadOne, threadTwo, firstHeld, secondHeard})
        CloseHandle(h);
    EXPECT_EQ(1, watch.most) << "a sink call began while another thread's was under way";
    EXPECT_EQ((std::vector<double>{1.0, 2.0}), first.Heard());
    EXPECT_EQ((std::vector<double>{1.0, 2.0}), second.Heard()) << "the second sink heard the events in another order";
}

// Four threads fire at once: every sink hears every event once, all in the same order, and no
// two calls to sinks are ever under way together.
TEST_F(EventSinks, FourThreadsFiringAtOnceGiveEverySinkOneOrder)
{
    OverlapWatch watch;
    OrderSink sinks[4] = {OrderSink(&watch), OrderSink(&watch), OrderSink(&watch), OrderSink(&watch)};
    for (OrderSink& sink : sinks) {
        sink.onEvent = [](double) { Sleep(0); };
        ASSERT_EQ(S_OK, events->Advise(&sink));
    }
    const int perThread = 500;
    HANDLE start = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    TimedFire runs[4];
    HANDLE threads[4];
    for (int t = 0; t < 4; t++) {
        runs[t] = TimedFire{filter, LONGLONG(t) * 100000, perThread, start};
        threads[t] = CreateThread(nullptr, 0, FireRun, &runs[t], 0, nullptr);
    }
    SetEvent(start);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMultipleObjects(4, threads, TRUE, 60000));
    for (HANDLE h : threads)
        CloseHandle(h);
    CloseHandle(start);
    EXPECT_EQ(1, watch.most) << "sink calls overlapped";
    const std::vector<double> order = sinks[0].Heard();
    ASSERT_EQ(size_t(4 * perThread), order.size());
    for (int s = 1; s < 4; s++) {
        const std::vector<double> heard = sinks[s].Heard();
        ASSERT_EQ(order.size(), heard.size()) << "sink " << s;
        size_t differ = 0;
        for (size_t i = 0; i < order.size(); i++)
            differ += heard[i] != order[i];
        EXPECT_EQ(0u, differ) << "positions where sink " << s << " heard another event than sink 0";
    }
    // Each thread's own events keep their order.
    for (int t = 0; t < 4; t++) {
        double last = -1;
        for (double time : order)
            if (time >= t * 100000.0 && time < t * 100000.0 + perThread) {
                EXPECT_GT(time, last);
                last = time;
            }
    }
}

// Sink B is inside a call on one thread; sink A, called on another thread, unadvises B and its
// client frees B at once. Either B's call was over before A's Unadvise returned, or A's callback
// waited for it: B is never called once freed.
TEST_F(EventSinks, UnadviseFromAnotherSinksCallbackNeverLeavesTheSinkInACall)
{
    HeldSink held;
    RecordingSink unadviser{'A', &log};
    HANDLE unadvised = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    volatile DWORD unadviserThread = 0;
    unadviser.onEvent = [&] {
        if (GetCurrentThreadId() != unadviserThread)
            return;
        events->Unadvise(&held);
        InterlockedExchange(&held.freed, 1);
        SetEvent(unadvised);
    };
    ASSERT_EQ(S_OK, events->Advise(&unadviser));
    ASSERT_EQ(S_OK, events->Advise(&held));
    HANDLE holding = CreateThread(nullptr, 0, FireOnce, filter, 0, nullptr);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(held.entered, 30000));
    DWORD id = 0;
    HANDLE other = CreateThread(nullptr, 0, FireOnce, filter, CREATE_SUSPENDED, &id);
    unadviserThread = id;
    ResumeThread(other);
    // A broadcast that overlaps the held one runs A's callback now; a serialised one runs it
    // once the held call is over.
    WaitForSingleObject(unadvised, 500);
    SetEvent(held.release);
    HANDLE threads[2] = {holding, other};
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMultipleObjects(2, threads, TRUE, 30000));
    for (HANDLE h : {holding, other, unadvised})
        CloseHandle(h);
    EXPECT_EQ(1, held.freed);
    EXPECT_EQ(0, held.calledAfterFree) << "the sink was still in a call when its Unadvise returned";
    EXPECT_EQ(1u, filter->EventSinks().Count());
}

} // namespace
