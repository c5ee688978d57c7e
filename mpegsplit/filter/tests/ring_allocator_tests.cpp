// The ring allocator: strict address order, waits, the pause hold, wrapping pending bytes,
// decommit and recommit, and samples that come back clean.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "mpegsplit/filter/pass_through_allocator.h"
#include "mpegsplit/filter/ring_allocator.h"

namespace {

// With 256-byte buffers, a buffer filled from a multiple of 256 repeats the same byte pattern as
// its neighbours, so consecutive buffers read as one unbroken count modulo 256.
const LONG BUFFER_SIZE = 256;

// A committed ring of count buffers; released with its last reference.
class Ring {
public:
    // Holds the single reference the test owns, asks for count buffers of BUFFER_SIZE with
    // alignment 1 and no prefix, and commits, so Take works at once.
    explicit Ring(LONG count)
    {
        HRESULT hr = S_OK;
        m_p = new CRingAllocator(&hr);
        m_p->NonDelegatingAddRef();
        ALLOCATOR_PROPERTIES request = {count, BUFFER_SIZE, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        EXPECT_EQ(S_OK, m_p->SetProperties(&request, &actual));
        EXPECT_EQ(S_OK, m_p->Commit());
    }
    // Decommits before dropping the reference, so a waiter or a buffer still out sees the ring end
    // before it is released.
    ~Ring()
    {
        m_p->Decommit();
        m_p->NonDelegatingRelease();
    }
    CRingAllocator* operator->() const { return m_p; }
    CRingAllocator* get() const { return m_p; }

    // Blocks while no buffer may be handed out; the caller owns the returned reference.
    IMediaSample* Take()
    {
        IMediaSample* p = nullptr;
        EXPECT_EQ(S_OK, m_p->GetBuffer(&p, nullptr, nullptr, 0));
        return p;
    }

private:
    CRingAllocator* m_p;
};

BYTE* DataOf(IMediaSample* p)
{
    BYTE* d = nullptr;
    p->GetPointer(&d);
    return d;
}

// Fills a sample with bytes counting up from first, as a read would.
void Fill(IMediaSample* p, BYTE first, LONG length = BUFFER_SIZE)
{
    BYTE* d = DataOf(p);
    for (LONG i = 0; i < length; i++)
        d[i] = static_cast<BYTE>(first + i);
    p->SetActualDataLength(length);
}

// Receives one sample the way the filter does: the ring keeps it, the caller's reference goes.
void Receive(Ring& ring, IMediaSample* p)
{
    ring->HoldSample(p);
    p->Release();
}

// Takes the next buffer, fills it whole and receives it, as one pull step does. The sample stays
// valid while the ring holds it.
IMediaSample* PullOne(Ring& ring)
{
    IMediaSample* p = ring.Take();
    Fill(p, 0);
    Receive(ring, p);
    return p;
}

// Runs GetBuffer on another thread; Finished tells whether it returned.
class PendingGet {
public:
    // The event is manual-reset and starts unsignalled; m_hr starts as E_PENDING, so Result read
    // before the call returns shows that it has not.
    explicit PendingGet(CRingAllocator* pRing)
        : m_done(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
          m_thread([this, pRing] {
              m_hr = pRing->GetBuffer(&m_sample, nullptr, nullptr, 0);
              SetEvent(m_done);
          })
    {
    }
    // Joins the thread, so the ring must have been unblocked (a returned buffer, a lifted hold or
    // a decommit) before this runs, or the test hangs here.
    ~PendingGet()
    {
        m_thread.join();
        CloseHandle(m_done);
        if (m_sample)
            m_sample->Release();
    }
    bool Finished(DWORD ms) { return WaitForSingleObject(m_done, ms) == WAIT_OBJECT_0; }
    HRESULT Result() const { return m_hr; }
    IMediaSample* Sample() const { return m_sample; }

private:
    HANDLE m_done;
    IMediaSample* m_sample = nullptr;
    HRESULT m_hr = E_PENDING;
    // Declared last, so the thread starts only after m_done, m_sample and m_hr, which it writes,
    // are initialised.
    std::thread m_thread;
};

TEST(RingAllocatorOrder, BuffersComeOutInAddressOrderAndWaitForTheOldest)
{
    Ring ring(4);
    IMediaSample* s[4];
    for (int i = 0; i < 4; i++) {
        s[i] = ring.Take();
        if (i > 0) {
            EXPECT_EQ(DataOf(s[i - 1]) + BUFFER_SIZE, DataOf(s[i]));
        }
    }
    PendingGet fifth(ring.get());
    // Buffer 2 is free, but the ring hands buffers out in address order, so the waiter stays
    // blocked until buffer 0, the oldest, returns.
    s[2]->Release();
    EXPECT_FALSE(fifth.Finished(150)) << "buffer 2 is free but buffer 0 is next";
    s[0]->Release();
    ASSERT_TRUE(fifth.Finished(2000));
    EXPECT_EQ(S_OK, fifth.Result());
    EXPECT_EQ(0, ring->BufferIndex(DataOf(fifth.Sample())));
    s[1]->Release();
    s[3]->Release();
}

TEST(RingAllocatorOrder, DecommitWakesAWaiterWithNotCommitted)
{
    Ring ring(2);
    IMediaSample* a = ring.Take();
    IMediaSample* b = ring.Take();
    PendingGet waiter(ring.get());
    EXPECT_FALSE(waiter.Finished(100));
    ring->Decommit();
    ASSERT_TRUE(waiter.Finished(2000));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, waiter.Result());
    a->Release();
    b->Release();
}

TEST(RingAllocatorCommit, CommitsAgainAfterADecommitFreedTheBlock)
{
    Ring ring(3);
    for (int round = 0; round < 3; round++) {
        IMediaSample* p = ring.Take();
        ASSERT_NE(nullptr, p);
        Fill(p, 1);
        p->Release();
        ASSERT_EQ(S_OK, ring->Decommit());
        IMediaSample* none = nullptr;
        // After a decommit GetBuffer refuses at once; three rounds show that a commit rebuilds the
        // ring every time, ending with all 3 buffers free.
        EXPECT_EQ(VFW_E_NOT_COMMITTED, ring->GetBuffer(&none, nullptr, nullptr, 0));
        ASSERT_EQ(S_OK, ring->Commit()) << "round " << round;
    }
    LONG free = 0;
    ring->GetFreeCount(&free);
    EXPECT_EQ(3, free);
}

TEST(RingAllocatorCommit, ABufferStillOutKeepsTheRingUntilItReturns)
{
    Ring ring(2);
    IMediaSample* p = ring.Take();
    Fill(p, 7);
    // A decommit while a buffer is out must not free the block: the sample's bytes stay readable
    // until its release.
    ring->Decommit();
    // The memory must still be there for the holder.
    EXPECT_EQ(7, DataOf(p)[0]);
    p->Release();
    EXPECT_EQ(S_OK, ring->Commit());
    IMediaSample* q = ring.Take();
    EXPECT_NE(nullptr, q);
    q->Release();
}

TEST(RingAllocatorCommit, SetPropertiesRefusals)
{
    struct Case {
        LONG align;
        bool committed;
        bool bufferOut;
        HRESULT expected;
    } cases[] = {
        {0, false, false, VFW_E_BADALIGN},
        {3, false, false, VFW_E_BADALIGN},
        {1, true, false, VFW_E_ALREADY_COMMITTED},
        {1, false, true, VFW_E_BUFFERS_OUTSTANDING},
        {16, false, false, S_OK},
    };
    for (const Case& c : cases) {
        Ring ring(2);
        IMediaSample* out = c.bufferOut ? ring.Take() : nullptr;
        if (!c.committed)
            ring->Decommit();
        ALLOCATOR_PROPERTIES request = {2, 100, c.align, 0};
        ALLOCATOR_PROPERTIES actual = {};
        EXPECT_EQ(c.expected, ring->SetProperties(&request, &actual)) << "align " << c.align;
        if (c.expected == S_OK) {
            // An accepted request is rounded so that the buffer size is a multiple of the
            // alignment, e.g. 100 bytes at 16.
            EXPECT_EQ(0, actual.cbBuffer % c.align);
        }
        if (out)
            out->Release();
    }
    Ring ring(1);
    ALLOCATOR_PROPERTIES request = {1, 1, 1, 0};
    EXPECT_EQ(E_POINTER, ring->SetProperties(&request, nullptr));
    // Readers pass one record as request and result.
    ring->Decommit();
    ALLOCATOR_PROPERTIES both = {6, 1000, 8, 0};
    // Passing one record as both request and result must still read the request before writing the
    // result: 1000 is already a multiple of 8, so all three values come back as asked.
    EXPECT_EQ(S_OK, ring->SetProperties(&both, &both));
    EXPECT_EQ(6, both.cBuffers);
    EXPECT_EQ(1000, both.cbBuffer);
    EXPECT_EQ(8, both.cbAlign);
}

TEST(RingAllocatorSamples, AReturnedSampleComesBackClean)
{
    Ring ring(1);
    IMediaSample* p = ring.Take();
    REFERENCE_TIME start = 10;
    REFERENCE_TIME stop = 20;
    p->SetTime(&start, &stop);
    p->SetDiscontinuity(TRUE);
    p->SetSyncPoint(TRUE);
    p->SetPreroll(TRUE);
    CMediaType mt(&MEDIATYPE_Stream);
    p->SetMediaType(&mt);
    p->Release();
    IMediaSample* again = ring.Take();
    // With one buffer the same sample object returns, so every flag, time and media type set
    // before its release must have been cleared.
    ASSERT_EQ(p, again);
    EXPECT_EQ(S_FALSE, again->IsDiscontinuity());
    EXPECT_EQ(S_FALSE, again->IsSyncPoint());
    EXPECT_EQ(S_FALSE, again->IsPreroll());
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, again->GetTime(&start, &stop));
    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(S_FALSE, again->GetMediaType(&pmt));
    again->Release();
}

TEST(RingAllocatorHold, OnlyTheReleaseLiftsTheHoldNotAReturnedBuffer)
{
    Ring ring(2);
    IMediaSample* a = ring.Take();
    // The hold keeps GetBuffer waiting although a buffer is free; only SetReadyEvent(FALSE) lifts
    // it, not a buffer coming back.
    ring->SetReadyEvent(TRUE);
    PendingGet waiter(ring.get());
    a->Release();
    EXPECT_FALSE(waiter.Finished(150)) << "a returned buffer must not end the hold";
    ring->SetReadyEvent(FALSE);
    ASSERT_TRUE(waiter.Finished(2000));
    EXPECT_EQ(S_OK, waiter.Result());
}

TEST(RingAllocatorHold, DecommitEndsTheHoldAndAHoldAfterItHasNoEffect)
{
    Ring ring(2);
    ring->SetReadyEvent(TRUE);
    PendingGet waiter(ring.get());
    EXPECT_FALSE(waiter.Finished(100));
    ring->Decommit();
    ASSERT_TRUE(waiter.Finished(2000));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, waiter.Result());
    // After the decommit a new hold changes nothing: GetBuffer answers VFW_E_NOT_COMMITTED at once
    // instead of waiting.
    ring->SetReadyEvent(TRUE);
    IMediaSample* p = nullptr;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, ring->GetBuffer(&p, nullptr, nullptr, 0));
}

TEST(RingAllocatorPending, ConsumingEverythingMidBufferMovesToTheNextBoundary)
{
    Ring ring(4);
    IMediaSample* p = ring.Take();
    Fill(p, 0);
    BYTE* base = DataOf(p);
    Receive(ring, p);
    // Consuming 100 of 256 bytes moves the read position to base+100 with 156 pending; consuming
    // those 156 reaches the boundary at base+256, frees the buffer, and a further byte is refused
    // with E_INVALIDARG.
    EXPECT_EQ(S_OK, ring->ConsumeBytes(100));
    LONG pending = 0;
    EXPECT_EQ(base + 100, ring->GetReadPosition(&pending));
    EXPECT_EQ(BUFFER_SIZE - 100, pending);
    EXPECT_EQ(S_OK, ring->ConsumeBytes(pending));
    EXPECT_EQ(base + BUFFER_SIZE, ring->GetReadPosition(&pending));
    EXPECT_EQ(0, pending);
    EXPECT_EQ(E_INVALIDARG, ring->ConsumeBytes(1));
    LONG free = 0;
    ring->GetFreeCount(&free);
    EXPECT_EQ(4, free);
}

TEST(RingAllocatorPending, ATailAtTheRingEndMovesToTheStartAndContinuesWithoutAGap)
{
    Ring ring(4);
    BYTE* base = nullptr;
    for (int i = 0; i < 4; i++) {
        IMediaSample* p = ring.Take();
        if (i == 0)
            base = DataOf(p);
        Fill(p, static_cast<BYTE>(i * BUFFER_SIZE));
        Receive(ring, p);
        // The parser leaves the last 40 bytes of each buffer for the next call.
        LONG pending = 0;
        ring->GetReadPosition(&pending);
        // Each step receives 256 new bytes and consumes all but 40, so after buffer 3 the 40-byte
        // tail sits at the very end of the ring.
        ASSERT_EQ(S_OK, ring->ConsumeBytes(pending - 40));
    }
    LONG pending = 0;
    BYTE* read = ring->GetReadPosition(&pending);
    ASSERT_EQ(40, pending);
    // The tail is copied to the 40 bytes just before buffer 1, the next buffer handed out, so it
    // joins the next read with no gap.
    EXPECT_EQ(base + BUFFER_SIZE - 40, read) << "the tail now ends where buffer 1 begins";
    IMediaSample* next = ring.Take();
    EXPECT_EQ(base + BUFFER_SIZE, DataOf(next));
    Fill(next, static_cast<BYTE>(4 * BUFFER_SIZE));
    Receive(ring, next);
    read = ring->GetReadPosition(&pending);
    // 40 + 256 = 296 pending bytes run as one count: read[0] is (1024-40) mod 256 = 216, and
    // read[40] is 0, the first byte of the new buffer.
    ASSERT_EQ(40 + BUFFER_SIZE, pending);
    for (LONG i = 0; i < pending; i++)
        ASSERT_EQ(static_cast<BYTE>(4 * BUFFER_SIZE - 40 + i), read[i]) << "at " << i;
    ring->Flush();
}

TEST(RingAllocatorPending, ATailThatWouldOverwriteItselfIsRefused)
{
    Ring ring(2);
    PullOne(ring);
    PullOne(ring);
    // One byte consumed: the tail needs both buffers, including the one it lies in.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, ring->ConsumeBytes(1));
    ring->Flush();
    LONG free = 0;
    ring->GetFreeCount(&free);
    EXPECT_EQ(2, free);
}

TEST(PassThroughAllocator, AWrappedSampleKeepsItsRingBuffersOut)
{
    Ring ring(3);
    HRESULT hr = S_OK;
    auto* pass = new CPassThroughAllocator(ring.get(), &hr);
    pass->NonDelegatingAddRef();
    // Each buffer is received before the next is taken, as the pull worker does.
    IMediaSample* a = PullOne(ring);
    PullOne(ring);
    // A payload that straddles buffers 0 and 1.
    IMediaSample* wrapped = pass->WrapRingBuffer(DataOf(a) + BUFFER_SIZE - 10, 20);
    ASSERT_NE(nullptr, wrapped);
    ring->Flush();
    LONG free = 0;
    ring->GetFreeCount(&free);
    EXPECT_EQ(1, free) << "both buffers under the payload stay out";
    ring->Decommit();
    // PullOne fills from 0, so offset 246 holds 246; the bytes stay readable after the decommit
    // because the wrapped sample still holds its buffers.
    EXPECT_EQ(static_cast<BYTE>(BUFFER_SIZE - 10), DataOf(wrapped)[0]);
    wrapped->Release();
    ring->GetFreeCount(&free);
    EXPECT_EQ(3, free);
    EXPECT_EQ(nullptr, pass->WrapRingBuffer(nullptr, 4));
    pass->NonDelegatingRelease();
}

} // namespace
