// The filter's event sinks: advising through ISplitterEvents, the stream event's VARIANT array,
// the order sinks hear in, and sinks that change the list from inside their callback.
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

// A sink that, called on its own thread, signals that it is inside its callback, waits until
// the other sink is inside its own on the other thread, and then unadvises that other sink.
class CrossingSink : public ISplitterEventSink {
public:
    CrossingSink() : entered(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~CrossingSink() { CloseHandle(entered); }
    HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID, VARIANT) override
    {
        if (GetCurrentThreadId() != thread)
            return S_OK;
        SetEvent(entered);
        WaitForSingleObject(other->entered, 30000);
        events->Unadvise(other);
        return S_OK;
    }
    HANDLE entered;
    volatile DWORD thread = 0;
    CrossingSink* other = nullptr;
    ISplitterEvents* events = nullptr;
};

struct CrossingFire {
    CMpegSplitterFilter* filter;
    CrossingSink* sink;
    HANDLE start;
};

DWORD WINAPI FireWhenStarted(void* p)
{
    const CrossingFire* f = static_cast<CrossingFire*>(p);
    f->sink->thread = GetCurrentThreadId();
    WaitForSingleObject(f->start, 30000);
    f->filter->EventSinks().FireStreamEvent(1, 0xE0, -1);
    return 0;
}

// Two events fired on two threads; X's callback on the first unadvises Y while Y's callback on
// the second unadvises X. Neither may wait for the other's call: each is inside one itself.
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
    CrossingFire fx = {filter, &x, start};
    CrossingFire fy = {filter, &y, start};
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
    CloseHandle(start);
    EXPECT_EQ(0u, filter->EventSinks().Count());
}

} // namespace
