#include "mpegsplit/demux/scanners.h"

#include <algorithm>
#include <bitset>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/demux/video_syntax.h"

namespace {

uint32_t SaturateRate(int64_t bitsPerSecond)
{
    if (bitsPerSecond <= 0)
        return 0;
    return bitsPerSecond > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bitsPerSecond);
}

// The fields a picture shows: a field picture one; a frame two, three with its first field
// repeated (3:2 pull-down); in a progressive sequence a repeated frame shows twice, or three
// times with the top field first.
uint32_t FieldsShown(const CPictureCodingExtensionSyntax& e, bool progressiveSequence)
{
    const int FRAME_PICTURE = 3;
    if (e.picture_structure != FRAME_PICTURE)
        return 1;
    if (!e.repeat_first_field)
        return 2;
    if (progressiveSequence)
        return e.top_field_first ? 6 : 4;
    return 3;
}

} // namespace

void CShownFields::OnPictureCodingExtension(const CPictureCodingExtensionSyntax& e, bool progressiveSequence)
{
    if (!e.IsValid() || !pending_)
        return;
    fields = fields - 2 + FieldsShown(e, progressiveSequence);
    pending_ = false;
}

void CStampedTail::OnPicture(bool counted, int temporalReference, REFERENCE_TIME stamp)
{
    pending_ = counted && !settled_;
    if (!pending_)
        return;
    // A window longer than the count kept keeps its last pictures.
    if (window_.size() >= MAX_PICTURES)
        window_.erase(window_.begin(), window_.begin() + window_.size() / 2);
    try {
        window_.push_back(Picture{temporalReference, 2, stamp, groupPending_});
    } catch (const std::bad_alloc&) {
        Stop();
        return;
    }
    groupPending_ = false;
}

void CStampedTail::OnPictureCodingExtension(const CPictureCodingExtensionSyntax& e, bool progressiveSequence)
{
    if (!e.IsValid() || !pending_)
        return;
    window_.back().fields = FieldsShown(e, progressiveSequence);
    pending_ = false;
}

void CStampedTail::FinishWindow()
{
    if (settled_)
        return;
    try {
        read_.insert(read_.begin(), window_.begin(), window_.end());
    } catch (const std::bad_alloc&) {
        Stop();
        return;
    }
    window_.clear();
    // Past the count kept, what lies further back is not looked for: the pictures kept are the
    // last ones.
    if (read_.size() > MAX_PICTURES) {
        read_.erase(read_.begin(), read_.end() - MAX_PICTURES);
        settled_ = true;
    }
    const ptrdiff_t last = LastStamped();
    settled_ = settled_ || (last >= 0 && read_[GroupStart(size_t(last))].startsGroup);
}

ptrdiff_t CStampedTail::LastStamped() const
{
    ptrdiff_t last = -1;
    for (size_t i = 0; i < read_.size(); i++)
        if (read_[i].stamp != -1 && (last < 0 || read_[i].stamp > read_[size_t(last)].stamp))
            last = ptrdiff_t(i);
    return last;
}

size_t CStampedTail::GroupStart(size_t i) const
{
    while (i > 0 && !read_[i].startsGroup)
        i--;
    return i;
}

bool CStampedTail::FieldsFromLastStamp(REFERENCE_TIME* stamp, uint32_t* fields) const
{
    const ptrdiff_t last = LastStamped();
    if (last < 0)
        return false;
    const Picture& stamped = read_[size_t(last)];
    *stamp = stamped.stamp;
    *fields = 0;
    // Group by group from the stamped picture's on: in its group the pictures shown from it on (a
    // reference picture read before it may be shown after it; its second field is read after it),
    // in each later group every picture.
    size_t start = GroupStart(size_t(last));
    int from = stamped.temporalReference;
    size_t firstOfFrom = size_t(last);
    while (start < read_.size()) {
        size_t end = start + 1;
        while (end < read_.size() && !read_[end].startsGroup)
            end++;
        std::bitset<1024> shownAfter;
        int lastShown = from;
        for (size_t i = start; i < end; i++) {
            const Picture& p = read_[i];
            if (p.temporalReference > from || (p.temporalReference == from && i >= firstOfFrom)) {
                *fields += p.fields;
                if (p.temporalReference > from)
                    shownAfter.set(size_t(p.temporalReference) % shownAfter.size());
                lastShown = std::max(lastShown, p.temporalReference);
            }
        }
        // Only the source's last group can have lost pictures to a cut.
        if (end == read_.size()) {
            const int64_t unread = int64_t(lastShown) - from - int64_t(shownAfter.count());
            *fields += static_cast<uint32_t>(unread > 0 ? 2 * unread : 0);
        }
        start = end;
        from = -1;
        firstOfFrom = end;
    }
    return true;
}

uint32_t CPeakRateWindow::Add(int64_t position, uint32_t frameTime)
{
    if (frameTime == 0)
        return 0;
    const uint32_t slots = MAX_PICTURES + 1;
    positions_[count_ % slots] = position;
    count_++;
    const uint32_t span =
        std::max<uint32_t>(1, std::min<uint32_t>(MAX_PICTURES, (UNITS_PER_SECOND + frameTime / 2) / frameTime));
    if (count_ <= span)
        return 0;
    const int64_t bytes = position - positions_[(count_ - 1 - span) % slots];
    return SaturateRate(MulDivSaturating(bytes * 8, UNITS_PER_SECOND, int64_t(span) * frameTime));
}

uint32_t CPeakRateWindow::LastPictureRate(uint32_t frameTime) const
{
    if (frameTime == 0 || count_ < 2)
        return 0;
    const uint32_t slots = MAX_PICTURES + 1;
    const int64_t bytes = positions_[(count_ - 1) % slots] - positions_[(count_ - 2) % slots];
    return SaturateRate(MulDivSaturating(bytes * 8, UNITS_PER_SECOND, frameTime));
}

CRegisteredProbe::CRegisteredProbe(CStreamEntry* stream)
    : CStreamProbeBase(stream->program->number, stream->streamId), stream_(stream)
{
}

CRegisteredProbe::~CRegisteredProbe()
{
    if (list_)
        list_->RemoveListener(this);
}

bool CRegisteredProbe::Register(CListenerList* list)
{
    try {
        list->AddListener(this);
    } catch (const std::bad_alloc&) {
        return false;
    }
    list_ = list;
    return true;
}

void CRegisteredProbe::OnSequenceExtension(int64_t, const CSequenceExtensionSyntax& header)
{
    if (header.IsValid())
        progressiveSequence_ = header.progressive_sequence;
}

void CRegisteredProbe::OnReset()
{
    timeCode_ = -1;
}

REFERENCE_TIME CRegisteredProbe::PictureTime(const CPictureHeaderSyntax& picture, int64_t pts, uint32_t frameTime) const
{
    if (pts != -1)
        return stream_->StampTime(pts);
    if (!stream_->slots.timedByTimeCodes || timeCode_ == -1)
        return -1;
    // The time code is the time of the group's first picture shown; the temporal reference
    // counts the pictures shown before this one.
    return SaturatingAdd(timeCode_, int64_t(picture.temporal_reference) * frameTime);
}

REFERENCE_TIME CRegisteredProbe::TakeTimeCode(const CGopHeaderSyntax& header, uint32_t frameTime)
{
    timeCode_ = GopTime(header, frameTime);
    return timeCode_;
}

REFERENCE_TIME GopTime(const CGopHeaderSyntax& gop, uint32_t frameTime)
{
    const int64_t seconds = int64_t(gop.hours) * 3600 + int64_t(gop.minutes) * 60 + gop.seconds;
    // A time code counts whole pictures at the rate rounded (24 at 24000/1001, 30 at 30000/1001),
    // so at the NTSC rates its second lasts 1.001 s: the picture count, not the seconds, is the
    // time. The second's length is the picture time times that count, to the millisecond.
    const int64_t perSecond = frameTime == 0 ? 0 : (UNITS_PER_SECOND + frameTime / 2) / frameTime;
    if (perSecond == 0)
        return seconds * UNITS_PER_SECOND;
    const int64_t millisecond = UNITS_PER_SECOND / 1000;
    const int64_t second = (perSecond * frameTime + millisecond / 2) / millisecond * millisecond;
    int64_t pictures = seconds * perSecond + gop.pictures;
    // A drop-frame time code (of the NTSC rates) skips the first numbers of every minute but
    // each tenth: two at 30 a second, four at 60.
    if (gop.drop_frame_flag && perSecond % 30 == 0 && second != UNITS_PER_SECOND) {
        const int64_t minutes = seconds / 60;
        pictures -= perSecond / 15 * (minutes - minutes / 10);
    }
    return MulDivSaturating(pictures, second, perSecond);
}

// ---------------------------------------------------------------------------------------------
// Start scan

void CStreamScanProbe::OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts)
{
    if (!picture.IsValid())
        return;
    pictureCount++;
    peakRate = std::max(peakRate, peak.Add(position, frameTime));
    pictureRate = std::max(pictureRate, peak.LastPictureRate(frameTime));
    groupFields.OnPicture(true, picture.temporal_reference);
    if (pts != -1)
        stream_->NoteStamp(pts);
    const REFERENCE_TIME t = PictureTime(picture, pts, frameTime);
    if (t == -1)
        return;
    if (firstPtsTime == -1 || t < firstPtsTime)
        firstPtsTime = t;
    stream_->ptsIndex.AddIndexPoint(t, position);
}

void CStreamScanProbe::OnSequenceHeader(int64_t, const CSequenceHeaderSyntax& header)
{
    if (!header.IsValid())
        return;
    headerBitRate = header.bit_rate;
    frameTime = header.time_per_frame;
}

void CStreamScanProbe::OnGopHeader(int64_t position, const CGopHeaderSyntax& header)
{
    if (!header.IsValid())
        return;
    // The stream learns its picture time when the scan ends; its sequence header gave it already.
    const REFERENCE_TIME t = TakeTimeCode(header, frameTime != 0 ? frameTime : stream_->slots.frameTime);
    if (firstGopTime == -1) {
        firstGopTime = t;
        firstGopPosition = position;
    }
    lastGopPosition = position;
    if (stream_->slots.firstGopTime == -1)
        stream_->slots.firstGopTime = t;
    stream_->gopIndex.AddIndexPoint(t, position);
    groupFields.Reset();
}

void CStreamScanProbe::OnPictureCodingExtension(int64_t, const CPictureCodingExtensionSyntax& header)
{
    if (header.IsValid() && stream_->slots.firstFieldTop == -1)
        stream_->slots.firstFieldTop = header.top_field_first ? 1 : 0;
    groupFields.OnPictureCodingExtension(header, progressiveSequence_);
}

bool CStreamScanProbe::IsIncomplete(int64_t position, DemuxKind kind) const
{
    // The bit rate in bits per second, taken as a byte count, bounds how far the scan looks.
    const int64_t rateBytes = headerBitRate;
    if (headerBitRate == 0 || frameTime == 0)
        return true;
    if (firstGopTime == -1 && position < rateBytes / 4)
        return true;
    if (pictureCount < 3 && position < rateBytes)
        return true;
    return kind != DEMUX_VIDEO_ES && firstPtsTime == -1;
}

void CStreamScanProbe::Publish() const
{
    CIndexSlots& slots = stream_->slots;
    slots.headerBitRate = headerBitRate;
    slots.frameTime = frameTime;
    slots.firstTimeStamp = firstPtsTime;
    slots.peakRate = peakRate;
    slots.pictureRate = pictureRate;
    slots.headGroupFields = firstGopTime == -1 ? -1 : int64_t(groupFields.fields);
    slots.headGroupPictures = groupFields.pictures;
    slots.headGroupLastShown = groupFields.lastShown;
    slots.headGroupPosition = lastGopPosition;
    slots.firstGopPosition = firstGopPosition;
}

int CStreamScanner::Run()
{
    if (container_->GetDemuxKind() == DEMUX_NONE)
        return 1;
    Release();
    const HRESULT hr = MakeProbes(*table_, &container_->Router(), &probes_,
                                  [](CStreamEntry* s) { return new (std::nothrow) CStreamScanProbe(s); });
    if (FAILED(hr))
        return hr;
    const DemuxKind kind = container_->GetDemuxKind();
    table_->ForEachVideoStream([&](CStreamEntry& s) { s.slots.timedByTimeCodes = kind == DEMUX_VIDEO_ES; });
    container_->Reset(0);
    int step = READ_STEP_MORE;
    for (;;) {
        step = container_->ReadStep();
        if (step < 0)
            return step;
        const int64_t position = container_->GetPosition();
        const bool incomplete = std::any_of(probes_.begin(), probes_.end(), [&](const auto& p) {
            return p->IsIncomplete(position, kind);
        });
        // The last read counts too: a source shorter than one read step is whole after it.
        if (!incomplete)
            break;
        if (step != READ_STEP_MORE)
            return step;
    }
    for (const auto& p : probes_)
        p->Publish();
    // At the end of the source what is left unparsed holds no header.
    table_->summary.scannedHead = step == READ_STEP_END ? container_->GetPosition() : container_->ConsumedPosition();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Duration scan

void CDurationScanProbe::OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts)
{
    if (!picture.IsValid())
        return;
    const uint32_t f = stream_->slots.frameTime;
    if (pts != -1)
        stream_->NoteStamp(pts);
    const REFERENCE_TIME t = PictureTime(picture, pts, f);
    if (t != -1) {
        if (earliestPtsTime == -1 || t < earliestPtsTime)
            earliestPtsTime = t;
        stream_->ptsIndex.AddIndexPoint(t, position);
    }
    stream_->slots.peakRate = std::max(stream_->slots.peakRate, peak_.Add(position, f));
    stream_->slots.pictureRate = std::max(stream_->slots.pictureRate, peak_.LastPictureRate(f));
    // The window after this one saw the pictures from its start on.
    const bool inWindow = position < windowEnd;
    const bool afterGop = inWindow && lastGopTime != -1;
    windowPictures += inWindow ? 1 : 0;
    windowFields.OnPicture(inWindow, picture.temporal_reference);
    fieldsAfterGop.OnPicture(afterGop, picture.temporal_reference);
    // Bare video's times are its time codes', not stamps.
    stampedTail_.OnPicture(inWindow && !stream_->slots.timedByTimeCodes, picture.temporal_reference,
                           pts != -1 ? t : -1);
}

void CDurationScanProbe::OnPictureCodingExtension(int64_t, const CPictureCodingExtensionSyntax& header)
{
    windowFields.OnPictureCodingExtension(header, progressiveSequence_);
    fieldsAfterGop.OnPictureCodingExtension(header, progressiveSequence_);
    stampedTail_.OnPictureCodingExtension(header, progressiveSequence_);
}

void CDurationScanProbe::OnGopHeader(int64_t position, const CGopHeaderSyntax& header)
{
    if (!header.IsValid())
        return;
    // Bare video times the pictures after this header by it, in this window or the next.
    const REFERENCE_TIME t = TakeTimeCode(header, stream_->slots.frameTime);
    if (position < windowEnd) {
        if (firstGopTime == -1)
            firstGopTime = t;
        lastGopTime = t;
        lastGopPosition = position;
        fieldsAfterGop.Reset();
        stampedTail_.OnGopHeader();
    }
    if (t > stream_->slots.lastGopTime)
        stream_->slots.lastGopTime = t;
    stream_->gopIndex.AddIndexPoint(t, position);
}

void CDurationScanProbe::OnReset()
{
    CRegisteredProbe::OnReset();
    earliestPtsTime = -1;
    firstGopTime = -1;
    lastGopTime = -1;
    lastGopPosition = -1;
    windowPictures = 0;
    windowFields.Reset();
    fieldsAfterGop.Reset();
    peak_.Reset();
    stampedTail_.BeginWindow();
}

void CDurationScanProbe::FinishTailWindow()
{
    tailStamp = tailStamp || earliestPtsTime != -1;
    // The last group lasts from its GOP header to the end of the source: its pictures in this
    // window and every picture of the windows after it.
    if (!tailGop && lastGopTime != -1)
        CountLastGroup(fieldsAfterGop, lastGopPosition);
    behind.Add(windowFields);
    stampedTail_.FinishWindow();
}

void CDurationScanProbe::PublishStampedTail()
{
    REFERENCE_TIME stamp = -1;
    uint32_t fields = 0;
    const bool counted = stampedTail_.FieldsFromLastStamp(&stamp, &fields);
    // The windows of the coarse pass that may follow lie before the tail.
    stampedTail_.Stop();
    if (!counted)
        return;
    stream_->slots.lastStampTime = stamp;
    stream_->slots.lastStampFields = fields;
}

void CDurationScanProbe::FinishAtHead()
{
    tailStamp = tailStamp || !stream_->ptsIndex.Empty();
    const CIndexSlots& slots = stream_->slots;
    if (tailGop || slots.headGroupFields < 0)
        return;
    CShownFields head;
    head.fields = static_cast<uint32_t>(slots.headGroupFields);
    head.pictures = slots.headGroupPictures;
    head.lastShown = slots.headGroupLastShown;
    CountLastGroup(head, slots.headGroupPosition);
}

void CDurationScanProbe::CountLastGroup(const CShownFields& group, int64_t gopPosition)
{
    tailGop = true;
    CShownFields whole = group;
    whole.Add(behind);
    CIndexSlots& slots = stream_->slots;
    // A stream with stamps ends with its largest stamp, that of its last picture shown; bare
    // video, whose pictures are timed in the order they are read, with the last picture read.
    slots.lastGroupFields = slots.timedByTimeCodes ? whole.fields : whole.FieldsToLastShown();
    slots.lastGroupCounted = true;
    slots.lastGroupIsFirst = gopPosition != -1 && gopPosition == slots.firstGopPosition;
    slots.lastGroupPosition = gopPosition;
}

bool CDurationScanProbe::TailComplete(DemuxKind kind, bool groupSearchOver) const
{
    if (kind != DEMUX_VIDEO_ES && !tailStamp)
        return false;
    // A stream with GOP time codes is read back to its last GOP header, within the longest
    // group there can be; one with stamps, which time it without, only so far.
    if (stream_->slots.firstGopTime == -1 || tailGop || behind.pictures > MAX_GROUP_PICTURES)
        return true;
    return kind != DEMUX_VIDEO_ES && groupSearchOver;
}

uint32_t CDurationScanner::TotalByteRate() const
{
    uint64_t sum = 0;
    table_->ForEachVideoStream([&](CStreamEntry& s) { sum += s.slots.headerBitRate; });
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

void CDurationScanner::ResetProbes(int64_t windowEnd)
{
    for (const auto& p : probes_) {
        p->OnReset();
        p->windowEnd = windowEnd;
    }
}

int CDurationScanner::ScanFromEnd(bool coarse)
{
    const int result = Scan(coarse);
    // The connection's scans are over: what they read again is no longer kept in memory.
    container_->ReleaseKeptBytes();
    return result;
}

int CDurationScanner::Scan(bool coarse)
{
    if (container_->GetDemuxKind() == DEMUX_NONE)
        return 1;
    Release();
    const HRESULT hr = MakeProbes(*table_, &container_->Router(), &probes_,
                                  [](CStreamEntry* s) { return new (std::nothrow) CDurationScanProbe(s); });
    if (FAILED(hr))
        return hr;
    table_->ForEachVideoStream([](CStreamEntry& s) {
        s.slots.lastGroupFields = 0;
        s.slots.lastGroupCounted = false;
        s.slots.lastGroupIsFirst = false;
        s.slots.lastGroupPosition = -1;
        s.slots.lastStampTime = -1;
        s.slots.lastStampFields = 0;
    });
    // The end first: the coarse windows then stay between what the start scan and the windows
    // from the end read, so no byte is read twice.
    const int64_t head = std::min(std::max<int64_t>(table_->summary.scannedHead, 0), total_);
    const int tail = BackScan(total_, head);
    for (const auto& p : probes_)
        p->PublishStampedTail();
    if (tail != 0 || !coarse)
        return tail;
    const int result = CoarsePass(head, tailStart_);
    return result < 0 ? result : 0;
}

int CDurationScanner::CoarsePass(int64_t from, int64_t stop)
{
    const int64_t step = total_ / 10;
    int64_t read = from;
    for (int64_t p = step; step > 0 && p < total_ - step; p += step) {
        // Where a window reads past the next tenth, that window begins where this one stopped.
        const int64_t start = std::max(p, read);
        if (start >= total_ - step || start + CDemuxContainer::READ_STEP_SIZE > stop)
            break;
        container_->Reset(start);
        const int result = WindowScan(MAX_COARSE_WINDOW_BYTES, stop);
        if (result < 0)
            return result;
        if (result == READ_STEP_END)
            break;
        read = container_->GetPosition();
    }
    return 0;
}

int CDurationScanner::WindowScan(int64_t limit, int64_t stop)
{
    ResetProbes(INT64_MAX);
    const int64_t start = container_->GetPosition();
    const DemuxKind kind = container_->GetDemuxKind();
    for (;;) {
        const int step = container_->ReadStep();
        if (step != READ_STEP_MORE)
            return step;
        // A window looks for a time: one stamp, which every picture's packet of a transport or
        // program stream carries; in bare video a GOP header, whose time code times the
        // pictures after it.
        const bool incomplete = std::any_of(probes_.begin(), probes_.end(), [&](const auto& p) {
            if (p->windowPictures > MAX_GROUP_PICTURES)
                return false;
            if (kind != DEMUX_VIDEO_ES)
                return p->earliestPtsTime == -1;
            return p->Stream()->slots.firstGopTime != -1 && p->firstGopTime == -1;
        });
        if (!incomplete)
            return 0;
        const int64_t next = container_->GetPosition() + CDemuxContainer::READ_STEP_SIZE;
        if (next - start > limit || next > stop)
            return 0;
    }
}

int CDurationScanner::BackScan(int64_t end, int64_t head)
{
    if (TotalByteRate() == 0)
        return 1;
    // Windows from one read step on, doubling: what they read is bounded by where the stream's
    // last stamps and last group lie, whatever rate its headers declare. They stop at the head
    // the start scan read, unless what a stream lacks lies in it.
    int64_t step = CDemuxContainer::READ_STEP_SIZE;
    int64_t floor = head;
    int64_t spent = 0;
    // Right after the start scan, a short tail is read on from where it stopped, in one window:
    // windows that each read a little past their end would read more than it.
    if (floor > 0 && container_->ConsumedPosition() == floor && end - floor <= WHOLE_TAIL_BYTES)
        step = end - floor;
    for (;;) {
        const int64_t start = std::max(end - step, floor);
        if (start >= end) {
            if (floor == 0)
                return 1;
            if (FinishAtHead() == 0)
                return 0;
            floor = 0;
            continue;
        }
        spent += end - start;
        tailStart_ = start;
        const bool groupSearchOver = spent + 2 * step > MAX_GROUP_SEARCH_BYTES;
        const int result = TailScan(start, end, groupSearchOver);
        if (result <= 0)
            return result;
        if (start == 0)
            return 1;
        step = step > INT64_MAX / 2 ? INT64_MAX : step * 2;
        end = start;
    }
}

int CDurationScanner::FinishAtHead()
{
    const DemuxKind kind = container_->GetDemuxKind();
    for (const auto& p : probes_)
        p->FinishAtHead();
    const bool incomplete =
        std::any_of(probes_.begin(), probes_.end(), [&](const auto& p) { return !p->TailComplete(kind, false); });
    return incomplete ? 1 : 0;
}

int CDurationScanner::TailScan(int64_t start, int64_t end, bool groupSearchOver)
{
    ResetProbes(end);
    // Where the reading stands at the window's start with everything before it parsed (the start
    // scan stopped there), it goes on: the bytes it holds past the start are not read again.
    if (start == 0 || container_->ConsumedPosition() != start)
        container_->Reset(start);
    for (;;) {
        // Up to the window's end, then past it only as far as the headers of a picture that
        // starts before it.
        const int64_t position = container_->GetPosition();
        const bool past = position >= end;
        const int64_t ask = past ? PAST_WINDOW_BYTES : std::min<int64_t>(end - position, CDemuxContainer::READ_STEP_SIZE);
        const int step = container_->ReadStep(static_cast<uint32_t>(ask));
        if (step < 0)
            return step;
        if (step != READ_STEP_MORE || past)
            break;
    }
    const DemuxKind kind = container_->GetDemuxKind();
    for (const auto& p : probes_)
        p->FinishTailWindow();
    const bool incomplete = std::any_of(probes_.begin(), probes_.end(),
                                        [&](const auto& p) { return !p->TailComplete(kind, groupSearchOver); });
    return incomplete ? 1 : 0;
}
