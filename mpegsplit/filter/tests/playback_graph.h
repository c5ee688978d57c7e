// A real playback graph for the tests: the system's file source over a fixture (or our memory
// source), the MPEG splitter, and one recording sink per output pin.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/input_pin.h"
#include "mpegsplit/filter/output_pin.h"
#include "mpegsplit/core/tests/parser_harness.h"
#include "platform/dshow/testkit/memory_source.h"
#include "platform/dshow/testkit/process_resources.h"
#include "platform/dshow/testkit/recording_sink.h"

namespace playbacktest {

using parsertest::Bytes;

// The upper bound, in milliseconds, on each wait for a sink's end of stream.
const DWORD WAIT_MS = 30000;

// Declared as a fixture's first member so COM is up before any graph in the test and down after
// it.
class ComScope {
public:
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// Nulls the pointer after releasing it, so a second call does nothing.
template <typename T> void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// The path is relative to the working directory.
inline Bytes LoadFixture(const std::string& name) { return parsertest::LoadFile("fixtures/" + name); }

// Bytes that differ from their neighbours, so a misplaced slice shows.
inline Bytes PatternBytesFor(size_t n)
{
    Bytes v(n);
    // Byte 0 is 0 and byte 256 is 1, because the i / 251 term keeps the pattern from repeating
    // every 256 bytes.
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<BYTE>(i * 7 + i / 251);
    return v;
}

using testkit::HandleWatermark;
using testkit::HeapBytesInUse;

// A graph: a source, the MPEG splitter, and one recording sink per output pin.
class PlaybackGraph {
public:
    // The system's file source over a fixture, or our memory source over given bytes.
    explicit PlaybackGraph(const std::string& fixture) { Build(nullptr, fixture); }
    explicit PlaybackGraph(const MemorySourceConfig& config) { Build(&config, std::string()); }

    ~PlaybackGraph()
    {
        // Stopping first ends streaming before the sinks and the splitter are taken out of the
        // graph.
        if (control)
            control->Stop();
        SafeRelease(control);
        // Each sink leaves the graph before the object's own reference is dropped. The splitter
        // and source follow, and the graph goes last.
        for (CRecordingSink*& sink : sinks) {
            if (graph)
                graph->RemoveFilter(sink);
            sink->Release();
        }
        if (graph && splitter)
            graph->RemoveFilter(splitter);
        if (graph && source)
            graph->RemoveFilter(source);
        SafeRelease(splitter);
        SafeRelease(source);
        SafeRelease(graph);
    }

    // Connects a sink to every output pin the analysis made.
    void ConnectSinks(bool hold = false)
    {
        // Pin 0 is the splitter's input, so outputs start at 1. sinks[i - 1] serves output pin i,
        // which is the pin Pin(i - 1) returns.
        for (int i = 1; i < splitter->GetPinCount(); i++) {
            auto* sink = new CRecordingSink();
            // This reference belongs to the PlaybackGraph and is dropped in the destructor;
            // AddFilter takes the graph's own reference.
            sink->AddRef();
            sink->SetHoldSamples(hold);
            sinks.push_back(sink);
            // A failed ASSERT here returns from ConnectSinks only, and the calling test goes on
            // with fewer sinks.
            ASSERT_EQ(S_OK, graph->AddFilter(sink, nullptr));
            ASSERT_EQ(S_OK, graph->ConnectDirect(splitter->GetPin(i), sink->InputPin(), nullptr)) << "pin " << i;
        }
    }

    // Runs to the end of the stream on every sink.
    void Play()
    {
        // A failed wait returns before Stop, and the destructor then stops the graph.
        ASSERT_EQ(S_OK, control->Run());
        for (CRecordingSink* sink : sinks)
            ASSERT_TRUE(sink->WaitForEndOfStream(WAIT_MS));
        control->Stop();
    }

    CSplitterOutputPin* Pin(size_t i) { return static_cast<CSplitterOutputPin*>(splitter->GetPin(static_cast<int>(i) + 1)); }

    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IBaseFilter* source = nullptr;
    CMpegSplitterFilter* splitter = nullptr;
    std::vector<CRecordingSink*> sinks;
    // Stays E_FAIL when Build stops at a failed ASSERT, since those return from Build only. Tests
    // check it before using the graph.
    HRESULT connected = E_FAIL;

private:
    void Build(const MemorySourceConfig* config, const std::string& fixture)
    {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&graph)));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        IPin* sourcePin = nullptr;
        // In both branches sourcePin ends up holding a reference of its own, which is dropped
        // after the connect.
        if (config) {
            auto* memory = new CMemorySource(*config);
            memory->AddRef();
            source = memory;
            sourcePin = memory->OutputPin();
            sourcePin->AddRef();
        } else {
            ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&source)));
            IFileSourceFilter* file = nullptr;
            ASSERT_EQ(S_OK, source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)));
            WCHAR path[MAX_PATH];
            // Widens each char, which keeps ASCII names as they are.
            const std::wstring relative = L"fixtures\\" + std::wstring(fixture.begin(), fixture.end());
            ASSERT_GT(GetFullPathNameW(relative.c_str(), MAX_PATH, path, nullptr), 0u);
            EXPECT_EQ(S_OK, file->Load(path, nullptr));
            file->Release();
            IEnumPins* pins = nullptr;
            // The file source's first pin is its output.
            source->EnumPins(&pins);
            pins->Next(1, &sourcePin, nullptr);
            pins->Release();
        }
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"Source"));
        HRESULT hr = S_OK;
        splitter = static_cast<CMpegSplitterFilter*>(CMpegSplitterFilter::CreateInstance(nullptr, &hr));
        ASSERT_EQ(S_OK, hr);
        splitter->AddRef();
        ASSERT_EQ(S_OK, graph->AddFilter(splitter, L"Splitter"));
        // The tests read the splitter's output pins only after this connect has succeeded.
        connected = graph->ConnectDirect(sourcePin, splitter->GetInputPin(), nullptr);
        sourcePin->Release();
    }
};

} // namespace playbacktest
