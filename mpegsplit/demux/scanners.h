// The two scans a source gets when it connects. The stream scanner reads from the start until
// every video stream has shown its sequence header, a GOP, a few pictures and its first time
// stamp; the duration scanner samples the source at tenths of its length and then reads back
// from the end in doubling windows until every video stream has shown its last time stamps.
// Both feed every picture stamp and GOP time into the streams' time indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/program_table.h"

// A listener of one video stream of the table; once registered with the container's router it
// stays there until it is destroyed.
class CRegisteredProbe : public CStreamProbeBase {
public:
    explicit CRegisteredProbe(CStreamEntry* stream);
    ~CRegisteredProbe() override;
    CRegisteredProbe(const CRegisteredProbe&) = delete;
    CRegisteredProbe& operator=(const CRegisteredProbe&) = delete;

    // False without memory.
    bool Register(CListenerList* list);
    CStreamEntry* Stream() const { return stream_; }

    // Forgets the time code: the reading moved.
    void OnReset() override;

protected:
    // A picture's time on its stream's line: its stamp; in bare video, which has none, the last
    // time code's plus the picture's place in its group at frameTime. -1 when neither is known.
    REFERENCE_TIME PictureTime(const CPictureHeaderSyntax& picture, int64_t pts, uint32_t frameTime) const;
    // The time of a GOP header's time code, kept for the pictures of its group.
    REFERENCE_TIME TakeTimeCode(const CGopHeaderSyntax& header, uint32_t frameTime);

    CStreamEntry* stream_;

private:
    CListenerList* list_ = nullptr;
    REFERENCE_TIME timeCode_ = -1;
};

// One registered probe of type Probe per video stream of the table, made by make(stream);
// E_OUTOFMEMORY when one cannot be made or registered.
template <class Probe, class Make>
HRESULT MakeProbes(const CProgramTable& table, CListenerList* list, std::vector<std::unique_ptr<Probe>>* probes,
                   Make make)
{
    HRESULT hr = S_OK;
    table.ForEachVideoStream([&](CStreamEntry& s) {
        if (FAILED(hr))
            return;
        std::unique_ptr<Probe> probe(make(&s));
        if (!probe || !probe->Register(list)) {
            hr = E_OUTOFMEMORY;
            return;
        }
        try {
            probes->push_back(std::move(probe));
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    });
    return hr;
}

// The time of a GOP header's time code: the pictures it counts (at the rate rounded to whole
// pictures a second, less those a drop-frame code skips) at frameTime each.
REFERENCE_TIME GopTime(const CGopHeaderSyntax& gop, uint32_t frameTime);

class CStreamScanProbe : public CRegisteredProbe {
public:
    using CRegisteredProbe::CRegisteredProbe;

    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header) override;
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override;

    // Still missing something the engine needs, with the container at position.
    bool IsIncomplete(int64_t position, DemuxKind kind) const;
    // Hands what was found to the stream.
    void Publish() const;

    REFERENCE_TIME firstPtsTime = -1;
    int pictureCount = 0;
    int64_t lastPicturePosition = 0;
    int32_t largestGap = 0;
    REFERENCE_TIME firstGopTime = -1;
    uint32_t headerBitRate = 0;
    uint32_t frameTime = 0;
};

class CStreamScanner {
public:
    CStreamScanner(CDemuxContainer* container, CProgramTable* table) : container_(container), table_(table) {}
    ~CStreamScanner() { Release(); }

    // 0 complete; 1 without a demultiplexer or when the source ended first; E_OUTOFMEMORY; a
    // container failure.
    int Run();
    void Release() { probes_.clear(); }

private:
    CDemuxContainer* container_;
    CProgramTable* table_;
    std::vector<std::unique_ptr<CStreamScanProbe>> probes_;
};

class CDurationScanProbe : public CRegisteredProbe {
public:
    using CRegisteredProbe::CRegisteredProbe;

    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override;
    void OnReset() override;

    REFERENCE_TIME earliestPtsTime = -1;
    REFERENCE_TIME firstGopTime = -1;
    REFERENCE_TIME lastGopTime = -1;
    int64_t previousPicturePosition = 0;
    // Pictures since the probe's last GOP header, and whether that header is the stream's last.
    uint32_t picturesSinceGop = 0;
    bool inLastGroup = false;
};

class CDurationScanner {
public:
    CDurationScanner(CDemuxContainer* container, CProgramTable* table, int64_t totalLength)
        : container_(container), table_(table), total_(totalLength)
    {
    }
    ~CDurationScanner() { Release(); }

    // 0 complete, 1 not complete, negative on failure. coarse adds a window at every tenth of
    // the source before the scan from the end.
    int ScanFromEnd(bool coarse);
    // The video streams' header bit rates added up (bits/s).
    uint32_t TotalByteRate() const;
    void Release() { probes_.clear(); }

private:
    int WindowScan();
    int BackScan(int64_t end);
    int TailScan(int64_t start, int64_t end);
    void ResetProbes();

    CDemuxContainer* container_;
    CProgramTable* table_;
    int64_t total_;
    std::vector<std::unique_ptr<CDurationScanProbe>> probes_;
};
