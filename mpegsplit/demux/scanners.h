// The two scans a source gets when it connects. The stream scanner reads from the start until
// every video stream has shown its sequence header, a GOP, a few pictures and its first time
// stamp; the duration scanner reads back from the end in doubling windows until every video
// stream has shown its last time stamps (and, within bounds, its last group), then looks for one
// time at each tenth of the source in what neither scan read. Both feed every picture stamp and
// GOP time into the streams' time indexes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/program_table.h"

// The fields the pictures counted since a point show: two a picture until its coding extension,
// which follows its header, says otherwise (three with a repeated first field, one a field
// picture); and the pictures counted, and the last place in its group any of them is shown at.
class CShownFields {
public:
    void Reset()
    {
        fields = 0;
        pictures = 0;
        lastShown = -1;
        pending_ = false;
    }
    // counted: the picture belongs to the count; temporalReference: its place in its group.
    void OnPicture(bool counted, int temporalReference)
    {
        pending_ = counted;
        if (!counted)
            return;
        fields += 2;
        pictures++;
        lastShown = std::max(lastShown, temporalReference);
    }
    void OnPictureCodingExtension(const CPictureCodingExtensionSyntax& e, bool progressiveSequence);
    // Adds the count of pictures of the same group read after these.
    void Add(const CShownFields& later)
    {
        fields += later.fields;
        pictures += later.pictures;
        lastShown = std::max(lastShown, later.lastShown);
    }
    // The fields of a group counted to its end, up to its last picture shown: each picture shown
    // before that one but not read (a cut that lost the B pictures shown ahead of the last
    // reference picture read) shows two.
    uint32_t FieldsToLastShown() const
    {
        const int64_t unread = int64_t(lastShown) + 1 - int64_t(pictures);
        return fields + static_cast<uint32_t>(unread > 0 ? 2 * unread : 0);
    }

    uint32_t fields = 0;
    uint32_t pictures = 0;
    int lastShown = -1;

private:
    bool pending_ = false;
};

// The pictures the scan from the end read, in the order read, from the earliest window that
// matters to the end of the source: where the stream's last stamp lies among the pictures shown.
// In a program stream a packet's stamp belongs to the first picture that begins in it, so the
// last pictures shown, small ones beside sound or after another picture, often carry none; they
// are shown after the last stamp all the same.
class CStampedTail {
public:
    // The most pictures kept: the group of the last stamp and those after it, in any stream whose
    // groups a temporal reference can number, and a few more.
    static constexpr size_t MAX_PICTURES = 4096;

    // A window of the scan from the end begins: what it reads comes before what was read so far.
    void BeginWindow()
    {
        window_.clear();
        groupPending_ = false;
        pending_ = false;
    }
    // A GOP header in the window: the next picture begins a group.
    void OnGopHeader() { groupPending_ = true; }
    // A picture at its place in its group, with its stamp's time (-1: none); counted: it
    // belongs to the window.
    void OnPicture(bool counted, int temporalReference, REFERENCE_TIME stamp);
    void OnPictureCodingExtension(const CPictureCodingExtensionSyntax& e, bool progressiveSequence);
    // The window is over: its pictures go before those of the windows after it. Once the group of
    // the last stamp has been read from its start, windows further back change nothing.
    void FinishWindow();
    // The largest stamp read and the fields shown from its picture on to the end of the source:
    // its own, those shown after it in its group and those of every later group, each group to
    // its last picture shown (a picture not read before that, lost to a cut, shows two). False
    // without a stamp.
    bool FieldsFromLastStamp(REFERENCE_TIME* stamp, uint32_t* fields) const;
    // Nothing more is kept; what was is.
    void Stop()
    {
        settled_ = true;
        window_.clear();
        pending_ = false;
    }

private:
    struct Picture {
        int temporalReference;
        uint32_t fields;
        REFERENCE_TIME stamp;
        bool startsGroup;
    };
    // The picture with the largest stamp, or -1.
    ptrdiff_t LastStamped() const;
    // The first picture of the group that holds picture i: the last one at or before it that
    // begins a group, or the first read.
    size_t GroupStart(size_t i) const;

    std::vector<Picture> window_;
    std::vector<Picture> read_;
    bool groupPending_ = false;
    bool pending_ = false;
    bool settled_ = false;
};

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

    void OnSequenceExtension(int64_t position, const CSequenceExtensionSyntax& header) override;
    // Forgets the time code: the reading moved.
    void OnReset() override;

protected:
    // A picture's time on its stream's line: its stamp; in bare video, which has none, the last
    // time code's plus the picture's place in its group at frameTime. -1 when neither is known.
    REFERENCE_TIME PictureTime(const CPictureHeaderSyntax& picture, int64_t pts, uint32_t frameTime) const;
    // The time of a GOP header's time code, kept for the pictures of its group.
    REFERENCE_TIME TakeTimeCode(const CGopHeaderSyntax& header, uint32_t frameTime);

    CStreamEntry* stream_;
    bool progressiveSequence_ = false;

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

// The largest rate a stream shows over a second of pictures (as many pictures as the picture time
// gives a second): one large picture, or an encoder's start-up, is not the stream's rate.
class CPeakRateWindow {
public:
    // The most pictures a window spans (60 a second and over: a second's worth is cut to this).
    static constexpr uint32_t MAX_PICTURES = 64;

    void Reset() { count_ = 0; }
    // Adds a picture's position; the rate (bits/s) over the last second of pictures once that
    // many have been seen, else 0.
    uint32_t Add(int64_t position, uint32_t frameTime);
    // The rate of the picture before the last one added alone: its bytes over one picture time
    // (0 until two were added). No stream's average is above its largest picture's.
    uint32_t LastPictureRate(uint32_t frameTime) const;

private:
    int64_t positions_[MAX_PICTURES + 1] = {};
    uint32_t count_ = 0;
};

class CStreamScanProbe : public CRegisteredProbe {
public:
    using CRegisteredProbe::CRegisteredProbe;

    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header) override;
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override;
    void OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& header) override;

    // Still missing something the engine needs, with the container at position.
    bool IsIncomplete(int64_t position, DemuxKind kind) const;
    // Hands what was found to the stream.
    void Publish() const;

    REFERENCE_TIME firstPtsTime = -1;
    int pictureCount = 0;
    REFERENCE_TIME firstGopTime = -1;
    int64_t firstGopPosition = -1;
    int64_t lastGopPosition = -1;
    uint32_t headerBitRate = 0;
    uint32_t frameTime = 0;
    uint32_t peakRate = 0;
    uint32_t pictureRate = 0;
    CPeakRateWindow peak;
    // Since the last GOP header.
    CShownFields groupFields;
};

class CStreamScanner {
public:
    CStreamScanner(CDemuxContainer* container, CProgramTable* table) : container_(container), table_(table) {}
    ~CStreamScanner() { Release(); }

    // 0 complete; 1 without a demultiplexer or when the source ended first; E_OUTOFMEMORY; a
    // container failure. The table's summary keeps how far the scan read.
    int Run();
    void Release() { probes_.clear(); }

private:
    CDemuxContainer* container_;
    CProgramTable* table_;
    std::vector<std::unique_ptr<CStreamScanProbe>> probes_;
};

// The most pictures a group is looked for over: the temporal reference that numbers a group's
// pictures counts 1,024 of them.
constexpr uint32_t MAX_GROUP_PICTURES = 1024;

class CDurationScanProbe : public CRegisteredProbe {
public:
    using CRegisteredProbe::CRegisteredProbe;

    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override;
    void OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& header) override;
    void OnReset() override;

    // A window of the scan from the end is over: the last group's pictures are known once a
    // window has held the stream's last GOP header.
    void FinishTailWindow();
    // The windows from the end reached the head the start scan read: what it saw there ends them.
    void FinishAtHead();
    // The scan from the end has what it needs of this stream; once groupSearchOver, a stream
    // with stamps no longer waits for its last GOP header.
    bool TailComplete(DemuxKind kind, bool groupSearchOver) const;
    // The scan from the end is over: the stream learns the fields shown from its last stamp on.
    void PublishStampedTail();

    REFERENCE_TIME earliestPtsTime = -1;
    REFERENCE_TIME firstGopTime = -1;
    REFERENCE_TIME lastGopTime = -1;
    int64_t lastGopPosition = -1;
    // What lies from here on belongs to the window after this one, which was read before it.
    int64_t windowEnd = INT64_MAX;
    // Pictures of this window before windowEnd and the fields they show, and the fields of those
    // after its last GOP header.
    uint32_t windowPictures = 0;
    CShownFields windowFields;
    CShownFields fieldsAfterGop;

    // Across the windows of the scan from the end, which go back from the end of the source:
    // pictures and fields of the windows already read, a stamp seen, the last GOP header found.
    CShownFields behind;
    bool tailStamp = false;
    bool tailGop = false;

private:
    // The last group, from the GOP header at gopPosition to the end: its pictures in the window
    // that holds that header are counted in group.
    void CountLastGroup(const CShownFields& group, int64_t gopPosition);

    CPeakRateWindow peak_;
    CStampedTail stampedTail_;
};

class CDurationScanner {
public:
    CDurationScanner(CDemuxContainer* container, CProgramTable* table, int64_t totalLength)
        : container_(container), table_(table), total_(totalLength)
    {
    }
    ~CDurationScanner() { Release(); }

    // 0 complete, 1 not complete, negative on failure. coarse adds a window at every tenth of
    // the source after the scan from the end. Ends the connection's reading: the container no
    // longer keeps the bytes it read.
    int ScanFromEnd(bool coarse);
    // The video streams' header bit rates added up (bits/s).
    uint32_t TotalByteRate() const;
    void Release() { probes_.clear(); }

    // The most the scan from the end reads while it looks for a stream's last GOP header once
    // it has the stream's last stamps: past it the time codes' span is left open and the stamps
    // time the stream.
    static constexpr int64_t MAX_GROUP_SEARCH_BYTES = 1048576;
    // What lies past the start scan's head is read on in one window up to this length.
    static constexpr int64_t WHOLE_TAIL_BYTES = 1048576;
    // What a window from the end reads past its end: a picture whose packet starts in the window
    // has its headers there. The container keeps as many bytes of the window read before it.
    static constexpr uint32_t PAST_WINDOW_BYTES = CDemuxContainer::KEPT_START_SIZE;
    // The most a window of the coarse pass reads.
    static constexpr int64_t MAX_COARSE_WINDOW_BYTES = 3 * 65536;

private:
    int Scan(bool coarse);
    // One window of the coarse pass, of at most limit bytes, reading nothing from stop on.
    int WindowScan(int64_t limit, int64_t stop);
    int CoarsePass(int64_t from, int64_t stop);
    int BackScan(int64_t end, int64_t head);
    int TailScan(int64_t start, int64_t end, bool groupSearchOver);
    // 0 when what the start scan saw of the head completes every stream, else 1.
    int FinishAtHead();
    void ResetProbes(int64_t windowEnd);

    CDemuxContainer* container_;
    CProgramTable* table_;
    int64_t total_;
    // The lowest start of a window of the scan from the end.
    int64_t tailStart_ = 0;
    std::vector<std::unique_ptr<CDurationScanProbe>> probes_;
};
