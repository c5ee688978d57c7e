#include "mpegsplit/demux/demux_container.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mpegsplit/demux/ps_demux.h"
#include "mpegsplit/demux/pva_demux.h"
#include "mpegsplit/demux/ts_demuxer.h"
#include "mpegsplit/demux/video_syntax.h"

namespace {

// The detectors in the order they are asked; the first that answers builds its demultiplexer.
struct FormatDetector {
    DemuxKind kind;
    // The transport-stream packet size (188 or 204), non-zero for the other formats; 0: no.
    int (*detect)(const uint8_t* data, uint32_t length);
};

template <bool (*Detect)(const uint8_t*, uint32_t)>
int Answer(const uint8_t* data, uint32_t length)
{
    return Detect(data, length) ? 1 : 0;
}

int DetectTransportStreamSize(const uint8_t* data, uint32_t length)
{
    return DetectTransportStream(data, length);
}

const FormatDetector DETECTORS[] = {
    {DEMUX_TRANSPORT_STREAM, DetectTransportStreamSize},
    {DEMUX_PVA, Answer<DetectPvaStream>},
    {DEMUX_PROGRAM_STREAM, Answer<DetectMpeg2ProgramStream>},
    {DEMUX_MPEG1_SYSTEM, Answer<DetectMpeg1SystemStream>},
    {DEMUX_PROGRAM_STREAM, Answer<DetectPesStream>},
    {DEMUX_VIDEO_ES, Answer<DetectVideoElementaryStream>},
};

std::unique_ptr<CDemuxer> MakeDemuxer(DemuxKind kind, int packetSize)
{
    switch (kind) {
    case DEMUX_TRANSPORT_STREAM: return std::unique_ptr<CDemuxer>(new (std::nothrow) CTsDemuxer(packetSize));
    case DEMUX_PVA: return std::unique_ptr<CDemuxer>(new (std::nothrow) CPvaDemuxer);
    case DEMUX_PROGRAM_STREAM: return std::unique_ptr<CDemuxer>(new (std::nothrow) CPsDemuxer);
    case DEMUX_MPEG1_SYSTEM: return std::unique_ptr<CDemuxer>(new (std::nothrow) CMpeg1Demuxer);
    case DEMUX_VIDEO_ES: return std::unique_ptr<CDemuxer>(new (std::nothrow) CVideoEsDemuxer);
    default: return nullptr;
    }
}

} // namespace

CDemuxContainer::CDemuxContainer() : router_(this) {}

CDemuxContainer::~CDemuxContainer()
{
    ReleaseDemuxer();
}

HRESULT CDemuxContainer::ProbeFormat(std::unique_ptr<CByteSource> source)
{
    if (!source)
        return E_POINTER;
    ReleaseDemuxer();
    ReleaseKeptBytes();
    ForgetReads();
    source_ = std::move(source);
    if (!AllocateReadBuffer())
        return E_OUTOFMEMORY;
    const int64_t length = source_->Length();
    if (!head_.bytes.Allocate(length > 0 && length < PROBE_SIZE ? static_cast<uint32_t>(length) : PROBE_SIZE))
        return E_OUTOFMEMORY;
    if (!ReadHead()) {
        ReleaseKeptBytes();
        return E_FAIL;
    }
    HRESULT hr = S_FALSE;
    for (const FormatDetector& d : DETECTORS) {
        const int answer = d.detect(head_.bytes.ReadPtr(), head_.bytes.Unread());
        if (answer != 0) {
            hr = BuildDemuxer(d.kind, answer) ? S_OK : E_OUTOFMEMORY;
            break;
        }
    }
    // Without a demultiplexer nothing reads the head again.
    if (hr != S_OK)
        ReleaseKeptBytes();
    source_->SetPosition(0);
    position_ = 0;
    return hr;
}

bool CDemuxContainer::ReadHead()
{
    // A source that hands out its bytes in short reads is read on to the probe's size or its end,
    // so the verdict does not depend on how the bytes arrive.
    CReadBuffer& head = head_.bytes;
    head_.at = 0;
    uint32_t got = 0;
    if (!source_->Read(head, head.FreeSpace(), &got))
        return false;
    while (got > 0 && head.FreeSpace() > 0 && source_->GetPosition() < source_->AvailableLength()) {
        if (!source_->Read(head, head.FreeSpace(), &got))
            break;
    }
    return true;
}

void CDemuxContainer::ReleaseKeptBytes()
{
    head_.bytes.Allocate(0);
    for (KeptBytes& k : starts_)
        k.bytes.Allocate(0);
}

void CDemuxContainer::KeepReads(uint32_t budget)
{
    ForgetReads();
    readsBudget_ = budget;
}

void CDemuxContainer::ForgetReads()
{
    reads_.clear();
    readsBudget_ = 0;
}

const CDemuxContainer::KeptBytes* CDemuxContainer::FindKept(int64_t position) const
{
    if (head_.Holds(position))
        return &head_;
    for (const KeptBytes& start : starts_)
        if (start.Holds(position))
            return &start;
    for (const auto& read : reads_)
        if (read->Holds(position))
            return read.get();
    return nullptr;
}

uint32_t CDemuxContainer::UnkeptAhead(int64_t position, uint32_t maxBytes) const
{
    int64_t end = position + maxBytes;
    for (const auto& read : reads_)
        if (read->at > position && read->at < end)
            end = read->at;
    return static_cast<uint32_t>(end - position);
}

void CDemuxContainer::KeepRead(int64_t first, uint32_t got)
{
    if (got == 0 || got > readsBudget_)
        return;
    std::unique_ptr<KeptBytes> read(new (std::nothrow) KeptBytes);
    if (!read || !read->bytes.Allocate(got))
        return;
    try {
        reads_.push_back(std::move(read));
    } catch (...) {
        return; // no memory: the bytes are read again when asked for
    }
    KeptBytes& kept = *reads_.back();
    kept.at = first;
    memcpy(kept.bytes.WritePtr(), buffer_.WritePtr() - got, got);
    kept.bytes.Commit(got);
    readsBudget_ -= got;
}

bool CDemuxContainer::Read(uint32_t maxBytes, uint32_t* got)
{
    *got = 0;
    const int64_t first = source_->GetPosition();
    uint32_t done = ReadKept(maxBytes);
    // A step that begins in kept bytes and ends past them is one read, as from the source alone;
    // when its part from the source fails, the next step, which asks the source alone, says so.
    // A part from the source stops where kept bytes begin, and they fill the step on: the steps
    // are the same whatever is kept.
    while (done < maxBytes && buffer_.FreeSpace() > 0) {
        const int64_t from = first + done;
        const uint32_t ahead = UnkeptAhead(from, maxBytes - done);
        uint32_t more = 0;
        if (!source_->Read(buffer_, ahead, &more)) {
            if (done == 0)
                return false;
            break;
        }
        KeepRead(from, more);
        done += more;
        if (more < ahead || done == maxBytes)
            break;
        done += ReadKept(maxBytes - done);
    }
    *got = done;
    KeepStart(first, done);
    return true;
}

uint32_t CDemuxContainer::ReadKept(uint32_t maxBytes)
{
    const int64_t first = source_->GetPosition();
    uint32_t done = 0;
    while (done < maxBytes && buffer_.FreeSpace() > 0) {
        const KeptBytes* k = FindKept(first + done);
        if (!k)
            break;
        const int64_t at = first + done;
        const uint32_t offset = static_cast<uint32_t>(at - k->at);
        const uint32_t n = std::min({maxBytes - done, buffer_.FreeSpace(), k->bytes.Unread() - offset});
        memcpy(buffer_.WritePtr(), k->bytes.ReadPtr() + offset, n);
        buffer_.Commit(n);
        done += n;
    }
    if (done > 0)
        source_->SetPosition(first + done);
    return done;
}

void CDemuxContainer::KeepStart(int64_t first, uint32_t got)
{
    const bool fromReset = first == resetAt_;
    resetAt_ = -1;
    if (!fromReset || head_.bytes.Capacity() == 0 || got == 0)
        return;
    KeptBytes& start = starts_[latestStart_ ^ 1];
    if (start.bytes.Capacity() == 0 && !start.bytes.Allocate(KEPT_START_SIZE))
        return;
    latestStart_ ^= 1;
    const uint32_t n = std::min(got, KEPT_START_SIZE);
    start.at = first;
    start.bytes.Reset();
    memcpy(start.bytes.WritePtr(), buffer_.WritePtr() - got, n);
    start.bytes.Commit(n);
}

HRESULT CDemuxContainer::OpenAs(std::unique_ptr<CByteSource> source, DemuxKind kind, int packetSize)
{
    if (!source)
        return E_POINTER;
    if (kind == DEMUX_NONE)
        return E_INVALIDARG;
    ReleaseDemuxer();
    ReleaseKeptBytes();
    ForgetReads();
    source_ = std::move(source);
    if (!AllocateReadBuffer())
        return E_OUTOFMEMORY;
    if (!BuildDemuxer(kind, packetSize))
        return E_OUTOFMEMORY;
    source_->SetPosition(0);
    position_ = 0;
    return S_OK;
}

bool CDemuxContainer::AllocateReadBuffer()
{
    // A source known to be short gets a buffer to its size: reads are bounded by the free space
    // anyway, and a short read before the source's end does not end the reading.
    const int64_t length = source_->Length();
    uint32_t size = READ_BUFFER_SIZE;
    if (length > 0 && length < READ_BUFFER_SIZE)
        size = length < MIN_READ_BUFFER_SIZE ? MIN_READ_BUFFER_SIZE : static_cast<uint32_t>(length);
    return buffer_.Capacity() == size || buffer_.Allocate(size);
}

bool CDemuxContainer::BuildDemuxer(DemuxKind kind, int packetSize)
{
    ReleaseDemuxer();
    std::unique_ptr<CDemuxer> demuxer = MakeDemuxer(kind, packetSize);
    if (!demuxer)
        return false;
    std::unique_ptr<CDemuxLink> link = demuxer->MakeTopLink(&router_);
    if (!link)
        return false;
    link->AttachTo(demuxer->GetOutput());
    router_.Links().Append(std::move(link));
    demuxer_ = std::move(demuxer);
    kind_ = kind;
    return true;
}

void CDemuxContainer::ReleaseDemuxer()
{
    demuxer_.reset();
    unread_ = 0;
    buffer_.Reset();
    kind_ = DEMUX_NONE;
}

HRESULT CDemuxContainer::Reset(int64_t position)
{
    unread_ = 0;
    buffer_.Reset();
    if (demuxer_)
        demuxer_->Reset();
    router_.ResetAllOutputs();
    if (!source_ || !source_->SetPosition(position))
        return S_FALSE;
    position_ = position;
    resetAt_ = position;
    return S_OK;
}

int CDemuxContainer::ReadStep(uint32_t maxBytes)
{
    maxBytes = std::min(maxBytes, READ_STEP_SIZE);
    // Without a demultiplexer there is nothing to feed: the reading ends here.
    if (!demuxer_ || !source_)
        return READ_STEP_END;
    try {
        uint32_t got = 0;
        if (!Read(maxBytes, &got)) {
            failedReads_++;
            return READ_STEP_END;
        }
        position_ = source_->GetPosition();
        const int64_t first = position_ - unread_ - got;
        demuxer_->Feed(first, buffer_.ReadPtr(), buffer_.Unread());
        const uint32_t skip = demuxer_->SkipBytes();
        if (skip > 0) {
            buffer_.Advance(buffer_.Unread());
            position_ += skip;
            source_->SetPosition(position_);
        } else {
            buffer_.Advance(demuxer_->ConsumedBytes());
        }
        unread_ = buffer_.Unread();
        // Few unread bytes go back to the front at once, so every step lands in the same warm
        // pages and the rest of the storage is never touched: the first touch of each page of a
        // fresh buffer costs a fault, a fixed cost per connection that a short source feels.
        if (unread_ <= COMPACT_SIZE || buffer_.FreeSpace() < buffer_.Capacity() / 8)
            buffer_.Compact();
        // A short read ends the data only at the source's available end: a source that hands
        // out fewer bytes before it is read again.
        if (got == maxBytes)
            return READ_STEP_MORE;
        return got == 0 || position_ >= source_->AvailableLength() ? READ_STEP_END : READ_STEP_MORE;
    } catch (...) {
        // Out of memory while a list grew: the step is lost, the caller stops reading.
        return E_FAIL;
    }
}
