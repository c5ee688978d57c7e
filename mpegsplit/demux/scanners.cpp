#include "mpegsplit/demux/scanners.h"

#include <algorithm>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/demux/video_syntax.h"

namespace {

// Distance from the previous picture's packet to this one, as the low 32 bits of the positions
// give it.
int32_t PictureGap(int64_t position, int64_t previous)
{
    return static_cast<int32_t>(static_cast<uint32_t>(position) - static_cast<uint32_t>(previous));
}

uint32_t SaturateRate(int64_t bitsPerSecond)
{
    if (bitsPerSecond <= 0)
        return 0;
    return bitsPerSecond > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bitsPerSecond);
}

} // namespace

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
    if (lastPicturePosition != 0) {
        const int32_t gap = PictureGap(position, lastPicturePosition);
        if (gap > largestGap)
            largestGap = gap;
    }
    pictureCount++;
    lastPicturePosition = position;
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
    if (firstGopTime == -1)
        firstGopTime = t;
    if (stream_->slots.firstGopTime == -1)
        stream_->slots.firstGopTime = t;
    stream_->gopIndex.AddIndexPoint(t, position);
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
    if (frameTime != 0)
        slots.peakRate = SaturateRate(int64_t(largestGap) * UNITS_PER_SECOND / frameTime * 8);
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
    for (;;) {
        const int step = container_->ReadStep();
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
    if (previousPicturePosition != 0 && f != 0) {
        const int64_t picturesPerSecond = UNITS_PER_SECOND / f;
        const uint32_t rate = SaturateRate(picturesPerSecond * PictureGap(position, previousPicturePosition) * 8);
        stream_->slots.peakRate = std::max(stream_->slots.peakRate, rate);
    }
    previousPicturePosition = position;
    picturesSinceGop++;
    if (inLastGroup)
        stream_->slots.lastGroupPictures = std::max(stream_->slots.lastGroupPictures, picturesSinceGop);
}

void CDurationScanProbe::OnGopHeader(int64_t position, const CGopHeaderSyntax& header)
{
    if (!header.IsValid())
        return;
    const REFERENCE_TIME t = TakeTimeCode(header, stream_->slots.frameTime);
    if (firstGopTime == -1)
        firstGopTime = t;
    lastGopTime = t;
    picturesSinceGop = 0;
    // The group of the stream's latest time code is the last: the pictures that follow its
    // header belong to the source's duration too.
    // (A window that reads into the next one meets that header again with the same time.)
    inLastGroup = t >= stream_->slots.lastGopTime;
    if (t > stream_->slots.lastGopTime) {
        stream_->slots.lastGopTime = t;
        stream_->slots.lastGroupPictures = 0;
    }
    stream_->gopIndex.AddIndexPoint(t, position);
}

void CDurationScanProbe::OnReset()
{
    CRegisteredProbe::OnReset();
    earliestPtsTime = -1;
    firstGopTime = -1;
    lastGopTime = -1;
    previousPicturePosition = 0;
    picturesSinceGop = 0;
    inLastGroup = false;
}

uint32_t CDurationScanner::TotalByteRate() const
{
    uint64_t sum = 0;
    table_->ForEachVideoStream([&](CStreamEntry& s) { sum += s.slots.headerBitRate; });
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

void CDurationScanner::ResetProbes()
{
    for (const auto& p : probes_)
        p->OnReset();
}

int CDurationScanner::ScanFromEnd(bool coarse)
{
    if (container_->GetDemuxKind() == DEMUX_NONE)
        return 1;
    Release();
    const HRESULT hr = MakeProbes(*table_, &container_->Router(), &probes_,
                                  [](CStreamEntry* s) { return new (std::nothrow) CDurationScanProbe(s); });
    if (FAILED(hr))
        return hr;
    if (coarse) {
        const int64_t step = total_ / 10;
        for (int64_t p = step; step > 0 && p < total_ - step; p += step) {
            container_->Reset(p);
            const int result = WindowScan();
            if (result < 0)
                return result;
            if (result == READ_STEP_END)
                break;
        }
    }
    return BackScan(total_);
}

int CDurationScanner::WindowScan()
{
    ResetProbes();
    const int64_t start = container_->GetPosition();
    // Three times the bit rate taken as a byte count: about 24 seconds of data.
    const int64_t limit = int64_t(TotalByteRate()) * 3;
    const DemuxKind kind = container_->GetDemuxKind();
    for (;;) {
        const int step = container_->ReadStep();
        if (step != READ_STEP_MORE)
            return step;
        if (container_->GetPosition() - start > limit)
            return 0;
        const bool incomplete = std::any_of(probes_.begin(), probes_.end(), [&](const auto& p) {
            return (kind != DEMUX_VIDEO_ES && p->earliestPtsTime == -1) ||
                   (p->Stream()->slots.firstGopTime != -1 && p->firstGopTime == -1);
        });
        if (!incomplete)
            return 0;
    }
}

int CDurationScanner::BackScan(int64_t end)
{
    const uint32_t rate = TotalByteRate();
    if (rate == 0)
        return 1;
    int64_t step = rate / 8;
    for (;;) {
        const int64_t start = std::max<int64_t>(end - step, 0);
        const int result = TailScan(start, end);
        if (result <= 0)
            return result;
        if (start == 0)
            return 1;
        step = step > INT64_MAX / 2 ? INT64_MAX : step * 2;
        end = start;
    }
}

int CDurationScanner::TailScan(int64_t start, int64_t end)
{
    ResetProbes();
    container_->Reset(start);
    for (;;) {
        const int step = container_->ReadStep();
        if (step < 0)
            return step;
        if (step != READ_STEP_MORE || container_->GetPosition() > end)
            break;
    }
    const DemuxKind kind = container_->GetDemuxKind();
    const int64_t oneSecond = TotalByteRate() / 8;
    const bool lastWindow = start >= total_ - oneSecond;
    const bool incomplete = std::any_of(probes_.begin(), probes_.end(), [&](const auto& p) {
        return (kind != DEMUX_VIDEO_ES && p->earliestPtsTime == -1) ||
               (p->Stream()->slots.firstGopTime != -1 && p->lastGopTime == -1 && lastWindow);
    });
    return incomplete ? 1 : 0;
}
