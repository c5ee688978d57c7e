// A splitter with a recording parser and test output pins, in a real filter graph with the
// memory source: what the graph tests drive.
#pragma once

#include <new>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/input_pin.h"
#include "mpegsplit/demux/source_reader.h"
#include "mpegsplit/filter/tests/unmeasured_splitter.h"
#include "platform/dshow/testkit/memory_source.h"

// What the parser is told to do and what it saw.
struct ParserScript {
    // Handed to the splitter unchanged by GetBufferRequirements.
    LONG bufferSize = 4096;
    LONG bufferCount = 8;
    // Bytes left unconsumed at the end of every call.
    LONG keepTail = 0;
    // The 1-based ProcessBuffer call that answers failResult; 0 for none.
    int failAtCall = 0;
    // Returned instead of S_OK when the call counter reaches failAtCall, unless throwAtFail is
    // set.
    HRESULT failResult = E_FAIL;
    // That call throws instead, as memory exhaustion inside the parser would.
    bool throwAtFail = false;
    // Output pins the analysis creates.
    int outputPins = 0;
    // Returned after the pins are made, so a failing value still leaves outputPins pins created.
    HRESULT analysisResult = S_OK;
};

// Written only under lock, so a test reading it while the graph runs should hold lock too;
// positions, carries and discontinuities get one entry per ProcessBuffer call, the failing call
// included, while consumed holds only accepted bytes in order.
struct ParserRecord {
    CCritSec lock;
    std::vector<BYTE> consumed;
    std::vector<LONGLONG> positions;
    std::vector<LONG> carries;
    std::vector<bool> discontinuities;
    int calls = 0;
    int restarts = 0;
};

// Each answer comes from its own copy of the script, so the script cannot change once the parser
// exists.
class CRecordingParser : public CStreamParser {
public:
    CRecordingParser(IStreamSink* pSink, const ParserScript& script, ParserRecord* pRecord)
        : m_pSink(pSink), m_script(script), m_pRecord(pRecord)
    {
    }
    HRESULT AnalyseStream(CSourceReader* pReader) override
    {
        BYTE head[16];
        LONG got = 0;
        // The 16 bytes are not inspected; only a failed read stops analysis, and its result is
        // returned before any pin is made.
        const HRESULT hr = pReader->Read(head, sizeof(head), &got);
        if (FAILED(hr))
            return hr;
        for (int i = 0; i < m_script.outputPins; i++) {
            IStreamOutput* pOut = nullptr;
            // Every pin is in program 1 with stream id 0xE0 + i, so outputPins 3 gives ids 0xE0,
            // 0xE1 and 0xE2; the first pin failure returns at once.
            const HRESULT hrPin = m_pSink->CreateOutputPin(L"Stream", &pOut, 1, static_cast<BYTE>(0xE0 + i));
            if (FAILED(hrPin))
                return hrPin;
        }
        return m_script.analysisResult;
    }
    void GetBufferRequirements(LONG* pSize, LONG* pCount) override
    {
        *pSize = m_script.bufferSize;
        *pCount = m_script.bufferCount;
    }
    void Restart() override
    {
        CAutoLock lock(&m_pRecord->lock);
        m_pRecord->restarts++;
    }
    HRESULT ProcessBuffer(const BYTE* pData, LONG length, LONG* pConsumed, BOOL discontinuity, LONG carry,
                          LONGLONG position) override
    {
        CAutoLock lock(&m_pRecord->lock);
        // The count is 1-based: failAtCall 1 fails the first buffer, and 0 never matches.
        const int call = ++m_pRecord->calls;
        m_pRecord->positions.push_back(position);
        m_pRecord->carries.push_back(carry);
        m_pRecord->discontinuities.push_back(discontinuity != FALSE);
        // The failing call has already recorded position, carry and discontinuity, but records no
        // bytes and leaves *pConsumed unwritten.
        if (call == m_script.failAtCall) {
            if (m_script.throwAtFail)
                throw std::bad_alloc();
            return m_script.failResult;
        }
        // Bytes already taken in earlier calls are offered again only while unconsumed.
        const LONG use = length > m_script.keepTail ? length - m_script.keepTail : 0;
        // With keepTail 10, a 100-byte call records and consumes 90 bytes; a call of 10 bytes or
        // fewer consumes none.
        m_pRecord->consumed.insert(m_pRecord->consumed.end(), pData, pData + use);
        *pConsumed = use;
        return S_OK;
    }
    // The flag is only stored and returned; nothing else here reads it.
    BOOL GetSubpictureOutput() override { return m_sub; }
    void SetSubpictureOutput(BOOL b) override { m_sub = b; }

private:
    IStreamSink* m_pSink;
    ParserScript m_script;
    ParserRecord* m_pRecord;
    BOOL m_sub = FALSE;
};

// An output pin that only reports: frame ready as the test says, segments as they come.
class CTestOutputPin : public CSplitterOutputPinBase, public IStreamOutput {
public:
    // pFrameReady points at the splitter's frameReady, so every pin answers IsFrameReady from one
    // value the test sets.
    CTestOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, int program, BYTE id,
                   volatile LONG* pFrameReady)
        : CSplitterOutputPinBase(pFilter, pLock, phr, pName, program, id), m_pFrameReady(pFrameReady)
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    IStreamOutput* OutputFace() override { return this; }
    void ConfigureHandler(const StreamSnapshot&) override {}
    BOOL IsFrameReady() override { return *m_pFrameReady != 0; }
    // The times are dropped; only the call count is kept, raised atomically so a test thread can
    // read it.
    void SetSegment(REFERENCE_TIME, REFERENCE_TIME) override { InterlockedIncrement(&segments); }
    void ResetHandler() override {}
    void SendQueued() override {}
    // Data is discarded and success reported, so delivery never fails or holds back the splitter.
    HRESULT Deliver(const BYTE*, LONG, REFERENCE_TIME, BOOL, BOOL, double) override { return S_OK; }
    HRESULT AddMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetConnectionMediaType(AM_MEDIA_TYPE* pmt) override { return ConnectionMediaType(pmt); }

    volatile LONG segments = 0;

private:
    volatile LONG* m_pFrameReady;
};

// Every parser it creates writes into the same record, so a parser made on a later connection adds
// to the earlier entries.
class CTestSplitter : public CUnmeasuredSplitter {
public:
    CTestSplitter(const ParserScript& script, HRESULT* phr) : CUnmeasuredSplitter(phr), m_script(script) {}

    CStreamParser* CreateParser(IStreamSink* pSink, const CMediaType*) override
    {
        return new CRecordingParser(pSink, m_script, &record);
    }
    // Counted and signalled before the base call, so a waiter sees it whatever the base returns.
    HRESULT EndOfStream() override
    {
        InterlockedIncrement(&endOfStreams);
        SetEvent(m_eos);
        return CMpegSplitterFilter::EndOfStream();
    }
    // Rechecks the count at least every 20 ms while waiting on the event, and returns FALSE once
    // more than timeoutMs has passed since the start; unsigned tick subtraction stays correct
    // across wraparound.
    BOOL WaitForEndOfStream(LONG count, DWORD timeoutMs)
    {
        const DWORD start = GetTickCount();
        while (endOfStreams < count) {
            if (GetTickCount() - start > timeoutMs)
                return FALSE;
            WaitForSingleObject(m_eos, 20);
        }
        return TRUE;
    }
    // Output i is pin index 1 + i; the cast relies on NewOutputPin creating only CTestOutputPin
    // objects.
    CTestOutputPin* OutputPinAt(int i) { return static_cast<CTestOutputPin*>(GetPin(1 + i)); }

    ParserRecord record;
    volatile LONG endOfStreams = 0;
    volatile LONG frameReady = 0;

protected:
    CSplitterOutputPinBase* NewOutputPin(LPCWSTR pName, int program, BYTE streamId, HRESULT* phr) override
    {
        return new CTestOutputPin(this, FilterLock(), phr, pName, program, streamId, &frameReady);
    }

private:
    ParserScript m_script;
    CEventHandle m_eos{FALSE, FALSE};
};

// Bytes that count through every value, so order and gaps show.
inline std::vector<BYTE> PatternBytes(size_t n)
{
    // Each byte is 7i plus i / 251, modulo 256: 7 is odd, so the first 256 bytes all differ, and
    // the i / 251 term shifts the sequence every 251 bytes, e.g. byte 1 is 7, byte 37 is 3 and
    // byte 251 is 222.
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<BYTE>((i * 7 + i / 251) & 0xFF);
    return v;
}

// COM for the test thread.
class ComScope {
public:
    // The destructor balances this, so a ComScope declared before a SplitterGraph outlives the
    // graph's COM objects.
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// A graph with the memory source and a test splitter, connected directly.
class SplitterGraph {
public:
    // Source and splitter each get one reference here for the destructor to release; failures are
    // only reported by EXPECT, so construction carries on.
    SplitterGraph(const MemorySourceConfig& source, const ParserScript& script)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph));
        EXPECT_EQ(S_OK, hr);
        pSource = new CMemorySource(source);
        pSource->AddRef();
        HRESULT hrFilter = S_OK;
        pSplitter = new CTestSplitter(script, &hrFilter);
        pSplitter->AddRef();
        EXPECT_EQ(S_OK, hrFilter);
        EXPECT_EQ(S_OK, graph->AddFilter(pSource, L"Source"));
        EXPECT_EQ(S_OK, graph->AddFilter(pSplitter, L"Splitter"));
        // A failed query leaves the pointer null, which the destructor checks.
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    }
    // The graph is stopped before filters are removed, so the filters are never taken out while
    // running; our own references go last.
    ~SplitterGraph()
    {
        if (control)
            control->Stop();
        if (events)
            events->Release();
        if (control)
            control->Release();
        if (graph) {
            graph->RemoveFilter(pSplitter);
            graph->RemoveFilter(pSource);
            graph->Release();
        }
        pSplitter->Release();
        pSource->Release();
    }
    // Connects the two pins directly with no media type given and no filters between.
    HRESULT Connect() { return graph->ConnectDirect(pSource->OutputPin(), pSplitter->GetInputPin(), nullptr); }
    // Counts the events of one code waiting in the graph's queue.
    int CountEvents(long code, LONG_PTR* pParam1 = nullptr)
    {
        int n = 0;
        long ev = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        while (events->GetEvent(&ev, &p1, &p2, 0) == S_OK) {
            if (ev == code) {
                n++;
                if (pParam1)
                    *pParam1 = p1;
            }
            events->FreeEventParams(ev, p1, p2);
        }
        return n;
    }

    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    CMemorySource* pSource = nullptr;
    CTestSplitter* pSplitter = nullptr;
};
