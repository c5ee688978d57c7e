// The base classes on their own: media types, the memory allocator, the request thread and the
// output queue delivering to a recording sink.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/dshow/dshow_base.h"
#include "platform/dshow/testkit/recording_sink.h"

namespace {

// A copied media type gets its own format block: same bytes, different pointer, and writing to the
// copy breaks equality. CreateMediaType copies the format too. A partial type with only the major
// type matches, one with a different subtype does not, and self-assignment keeps the format.
TEST(MediaType, CopiesOwnTheirFormatBlock)
{
    CMediaType a(&MEDIATYPE_Video);
    a.SetSubtype(&MEDIASUBTYPE_RGB24);
    a.SetFormatType(&FORMAT_VideoInfo);
    const BYTE format[] = {1, 2, 3, 4};
    ASSERT_TRUE(a.SetFormat(format, sizeof(format)));
    CMediaType b(a);
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.Format(), b.Format());
    b.Format()[0] = 9;
    EXPECT_FALSE(a == b);
    AM_MEDIA_TYPE* c = CreateMediaType(&a);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(4u, c->cbFormat);
    EXPECT_EQ(1, c->pbFormat[0]);
    DeleteMediaType(c);
    CMediaType partial(&MEDIATYPE_Video);
    EXPECT_TRUE(a.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_RGB8);
    EXPECT_FALSE(a.MatchesPartial(&partial));
    a = a;
    EXPECT_EQ(1, a.Format()[0]);
}

// The allocator has no outer unknown, so the fixture counts its reference through the
// non-delegating calls.
class MemAllocator : public ::testing::Test {
protected:
    void SetUp() override
    {
        HRESULT hr = S_OK;
        alloc = new CMemAllocator(TEXT("test"), nullptr, &hr);
        alloc->NonDelegatingAddRef();
    }
    void TearDown() override { alloc->NonDelegatingRelease(); }
    HRESULT Set(LONG count, LONG size, LONG align)
    {
        ALLOCATOR_PROPERTIES request = {count, size, align, 0};
        ALLOCATOR_PROPERTIES actual = {};
        return alloc->SetProperties(&request, &actual);
    }
    CMemAllocator* alloc = nullptr;
};

TEST_F(MemAllocator, CommitsDecommitsAndCommitsAgain)
{
    IMediaSample* p = nullptr;
    // Commit before any SetProperties is refused.
    EXPECT_EQ(VFW_E_SIZENOTSET, alloc->Commit());
    ASSERT_EQ(S_OK, Set(2, 100, 1));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, alloc->GetBuffer(&b, nullptr, nullptr, 0));
    // Both buffers are out, so a non-waiting request fails at once instead of blocking.
    EXPECT_EQ(VFW_E_TIMEOUT, alloc->GetBuffer(&p, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, Set(2, 100, 1));
    alloc->Decommit();
    // After Decommit with buffers still out, new requests fail and properties can't change until
    // those buffers come back.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, alloc->GetBuffer(&p, nullptr, nullptr, 0));
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, Set(2, 100, 1));
    a->Release();
    b->Release();
    // Once both buffers return, the allocator commits again with the same properties.
    ASSERT_EQ(S_OK, alloc->Commit());
    ASSERT_EQ(S_OK, alloc->GetBuffer(&p, nullptr, nullptr, 0));
    EXPECT_EQ(100, p->GetSize());
    p->Release();
    alloc->Decommit();
    // Alignment 3 is refused, unlike the 1 used above.
    EXPECT_EQ(VFW_E_BADALIGN, Set(2, 100, 3));
}

// Replies with twice each request. A request of 0 is answered with 0 and then ends the thread,
// which lets Close return.
class EchoThread : public CAMThread {
protected:
    DWORD ThreadProc() override
    {
        for (;;) {
            const DWORD request = GetRequest();
            Reply(request * 2);
            if (request == 0)
                return 0;
        }
    }
};

TEST(AMThread, RequestsAreAnsweredInTurn)
{
    EchoThread t;
    // Without a thread, CallWorker answers E_FAIL cast to a DWORD.
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), t.CallWorker(1)) << "no thread yet";
    ASSERT_TRUE(t.Create());
    // A second Create while the thread runs fails.
    EXPECT_FALSE(t.Create());
    EXPECT_EQ(6u, t.CallWorker(3));
    EXPECT_EQ(14u, t.CallWorker(7));
    // The 0 request stops the worker, so Close joins it and the thread no longer exists.
    EXPECT_EQ(0u, t.CallWorker(0));
    t.Close();
    EXPECT_FALSE(t.ThreadExists());
}

// A paused recording sink, a memory allocator for samples and a queue on the sink's pin.
class OutputQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink and allocator are counted by hand and released in TearDown; the allocator has
        // 16 buffers of 4 bytes.
        sink = new CRecordingSink();
        sink->AddRef();
        sink->Pause();
        HRESULT hr = S_OK;
        alloc = new CMemAllocator(TEXT("samples"), nullptr, &hr);
        alloc->NonDelegatingAddRef();
        ALLOCATOR_PROPERTIES request = {16, 4, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        alloc->SetProperties(&request, &actual);
        alloc->Commit();
    }
    void TearDown() override
    {
        alloc->Decommit();
        alloc->NonDelegatingRelease();
        sink->Stop();
        sink->Release();
    }
    // Fills one buffer with a one-byte sample, and the queue it is handed to gives the buffer back
    // after delivery, as the FreeCount checks rely on.
    IMediaSample* Sample(BYTE value)
    {
        IMediaSample* p = nullptr;
        EXPECT_EQ(S_OK, alloc->GetBuffer(&p, nullptr, nullptr, 0));
        BYTE* d = nullptr;
        p->GetPointer(&d);
        d[0] = value;
        p->SetActualDataLength(1);
        return p;
    }
    LONG FreeCount()
    {
        LONG n = 0;
        alloc->GetFreeCount(&n);
        return n;
    }
    CRecordingSink* sink = nullptr;
    CMemAllocator* alloc = nullptr;
};

TEST_F(OutputQueueTest, DeliversSamplesSegmentsAndEndOfStreamInOrder)
{
    int round = 0;
    // Runs once delivering directly and once on the queue's thread, against the same sink, so
    // records accumulate; before and round account for the first pass.
    for (BOOL threaded : {FALSE, TRUE}) {
        round++;
        HRESULT hr = S_OK;
        COutputQueue queue(sink->InputPin(), &hr, FALSE, threaded, 3);
        ASSERT_EQ(S_OK, hr);
        const size_t before = sink->Samples().size();
        queue.Receive(Sample(1));
        queue.NewSegment(0, 1000, 1.0);
        // A rate the segment cannot carry is refused.
        queue.NewSegment(0, 1000, 0.0);
        queue.NewSegment(0, 1000, std::numeric_limits<double>::quiet_NaN());
        queue.Receive(Sample(2));
        // Pushes out samples held back for the batch of 3.
        queue.SendAnyway();
        queue.Receive(Sample(3));
        queue.EOS();
        ASSERT_TRUE(sink->WaitForEndOfStream(5000, round));
        const std::vector<RecordedSample> got = sink->Samples();
        ASSERT_EQ(before + 3, got.size());
        for (BYTE i = 0; i < 3; i++)
            EXPECT_EQ(i + 1, got[before + i].bytes.at(0));
        // Only the segment with rate 1.0 is recorded each pass, so the total is 1 after the first
        // pass and 2 after the second.
        EXPECT_EQ(threaded ? 2u : 1u, sink->Segments().size());
        EXPECT_EQ(1.0, sink->Segments().back().rate);
        // Waits until every buffer is back in the allocator before the queue is destroyed and the
        // next pass starts.
        while (FreeCount() != 16)
            Sleep(1);
    }
}

TEST_F(OutputQueueTest, AFlushDropsWhatIsQueuedAndReachesDownstream)
{
    HRESULT hr = S_OK;
    // Batch size 50 keeps the five samples queued, so the flush has something to drop.
    COutputQueue queue(sink->InputPin(), &hr, FALSE, TRUE, 50);
    for (BYTE i = 0; i < 5; i++)
        queue.Receive(Sample(i));
    queue.BeginFlush();
    EXPECT_EQ(S_FALSE, queue.Receive(Sample(9))) << "samples during a flush are dropped";
    queue.EndFlush();
    EXPECT_EQ(1, sink->BeginFlushCount());
    EXPECT_EQ(1, sink->EndFlushCount());
    // All five queued samples and the refused one went back to the allocator.
    EXPECT_EQ(16, FreeCount()) << "every dropped sample went back";
    queue.Receive(Sample(7));
    queue.EOS();
    ASSERT_TRUE(sink->WaitForEndOfStream(5000));
    ASSERT_EQ(1u, sink->Samples().size());
    EXPECT_EQ(7, sink->Samples()[0].bytes.at(0));
}

TEST_F(OutputQueueTest, ASinkHoldingSamplesKeepsThemOut)
{
    sink->SetHoldSamples(true);
    HRESULT hr = S_OK;
    // Direct delivery with batch size 1 hands each sample straight to the sink.
    COutputQueue queue(sink->InputPin(), &hr, FALSE, FALSE, 1);
    queue.Receive(Sample(1));
    queue.Receive(Sample(2));
    // Two buffers stay out because the sink holds them.
    EXPECT_EQ(14, FreeCount());
    sink->ReleaseHeld();
    EXPECT_EQ(16, FreeCount());
}

TEST_F(OutputQueueTest, APinRefusesASegmentWithoutAUsableRate)
{
    IPin* pin = sink->InputPin();
    const double rates[] = {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double rate : rates)
        EXPECT_EQ(E_INVALIDARG, pin->NewSegment(0, 100, rate));
    // Only zero, NaN or infinite rates are refused; a negative rate is accepted and is the only
    // segment recorded.
    EXPECT_EQ(S_OK, pin->NewSegment(0, 100, -1.0));
    EXPECT_EQ(1u, sink->Segments().size());
}

} // namespace
