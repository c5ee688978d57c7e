/*
 * Routes parsed stream events to probes. CStreamRouter picks the output for each packet by the
 * pair (id, stream id), creating outputs on demand once the program map places the id.
 * CSubstreamOutput forwards packet, picture and header events to every listener whose program and
 * stream id match. CTimedOutput records selected positions and packet starts, so a header or
 * picture position maps back to a recorded packet start. Resets clear that mapping and notify
 * listeners; the current output is then found again on delivery for bare video only.
 */
#include "mpegsplit/demux/stream_router.h"

#include <algorithm>

#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/video_syntax.h"

// These empty handlers are defaults, so a probe overrides only the events it needs.
void CStreamProbeBase::OnPacket(int64_t, int64_t, int) {}
void CStreamProbeBase::OnPicture(int64_t, const CPictureHeaderSyntax&, int64_t) {}
void CStreamProbeBase::OnSequenceHeader(int64_t, const CSequenceHeaderSyntax&) {}
void CStreamProbeBase::OnGopHeader(int64_t, const CGopHeaderSyntax&) {}
void CStreamProbeBase::OnSequenceExtension(int64_t, const CSequenceExtensionSyntax&) {}
void CStreamProbeBase::OnPictureCodingExtension(int64_t, const CPictureCodingExtensionSyntax&) {}
void CStreamProbeBase::OnQuery() {}
void CStreamProbeBase::OnReset() {}

// Only the first matching entry is removed; a listener that is not registered is ignored.
void CListenerList::RemoveListener(CStreamProbeBase* listener)
{
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}

// Position mode makes later AddTime calls take packet starts from the selected positions.
void CTimedOutput::SetStreamPosition(int64_t p)
{
    positionMode_ = 1;
    selected_.Add(p);
}

// A known time is kept as the start time. In position mode, when NewestNotAfter finds nothing for
// p, p is returned without being recorded and mapping stays off.
int64_t CTimedOutput::AddTime(int64_t p, int64_t t)
{
    if (t != -1)
        startTime_ = t;
    int64_t start = p;
    if (positionMode_ && !selected_.NewestNotAfter(p, &start))
        return p;
    packetStarts_.Add(start);
    mappingOn_ = 1;
    return start;
}

// Until some AddTime has turned mapping on, positions pass through unchanged. After that, a
// position with no qualifying recorded start maps to 0.
int64_t CTimedOutput::MapTime(int64_t v)
{
    lastMapped_ = v;
    if (!mappingOn_)
        return v;
    int64_t start = 0;
    return packetStarts_.NewestNotAfter(v, &start) ? start : 0;
}

void CTimedOutput::Reset()
{
    positionMode_ = 0;
    mappingOn_ = 0;
    lastMapped_ = 0;
    startTime_ = -1;
    selected_.Clear();
    packetStarts_.Clear();
}

template <class Call>
void CSubstreamOutput::ForEachListener(Call call)
{
    // By index: a listener may add or remove listeners while it runs.
    for (size_t i = 0; i < listeners_->ListenerCount(); ++i) {
        CStreamProbeBase* l = listeners_->Listener(i);
        // Each output serves one (program, stream id) pair, so listeners for other streams on the
        // same list get nothing.
        if (l->Program() == program_ && l->StreamId() == streamId_)
            call(l);
    }
}

void CSubstreamOutput::OnPacket(int64_t position, int64_t pts, int subStreamId)
{
    ForEachListener([&](CStreamProbeBase* l) { l->OnPacket(position, pts, subStreamId); });
}

void CSubstreamOutput::OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts)
{
    ForEachListener([&](CStreamProbeBase* l) { l->OnPicture(position, picture, pts); });
}

void CSubstreamOutput::OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header)
{
    ForEachListener([&](CStreamProbeBase* l) { l->OnSequenceHeader(position, header); });
}

void CSubstreamOutput::OnGopHeader(int64_t position, const CGopHeaderSyntax& header)
{
    ForEachListener([&](CStreamProbeBase* l) { l->OnGopHeader(position, header); });
}

void CSubstreamOutput::OnSequenceExtension(int64_t position, const CSequenceExtensionSyntax& header)
{
    ForEachListener([&](CStreamProbeBase* l) { l->OnSequenceExtension(position, header); });
}

void CSubstreamOutput::OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& header)
{
    ForEachListener([&](CStreamProbeBase* l) { l->OnPictureCodingExtension(position, header); });
}

void CSubstreamOutput::Reset()
{
    CTimedOutput::Reset();
    // The output's own mapping state is cleared before listeners hear of the reset.
    ForEachListener([](CStreamProbeBase* l) { l->OnReset(); });
}

int CSubstreamOutput::Query()
{
    ForEachListener([](CStreamProbeBase* l) { l->OnQuery(); });
    return 0;
}

void CStreamRouter::SelectStream(int64_t position, uint16_t id)
{
    selectById_ = true;
    // The lookup is skipped when the cached output already has this id.
    if (id != currentId_ || !current_ || current_->Id() != id)
        current_ = FindOutputById(id);
    if (current_)
        current_->SetStreamPosition(position);
    currentId_ = id;
    // The id and packet position are kept so that an output created later for this PID can still
    // record this packet.
    currentPacket_ = position;
}

void CStreamRouter::SelectStreamById(int64_t position, const PacketStart& start)
{
    // The output is identified by the pair (16-bit id, stream id); the current output is checked
    // against both, so a stream id that changes on one PID never lands on another stream's output.
    if (!current_ || current_->StreamId() != start.streamId || current_->Id() != currentId_)
        current_ = FindOutput(currentId_, start.streamId);
    currentStreamId_ = start.streamId;
    if (!current_) {
        current_ = CreateSubstreamOutput();
        if (!current_)
            return;
        // The transport packet that selected the PID before its output existed.
        if (selectById_)
            current_->SetStreamPosition(currentPacket_);
    }
    // A missing PTS is passed as -1, the value AddTime treats as no time.
    const int64_t pts = start.hasPts ? start.pts : -1;
    const int64_t packetStart = current_->AddTime(position, pts);
    // Listeners receive the mapped packet start, not the raw position.
    current_->OnPacket(packetStart, pts, start.subStreamId);
}

CSubstreamOutput* CStreamRouter::CurrentForDelivery()
{
    // A reposition forgets the current output but not the outputs: the stream's own is found
    // again, so a bare video stream keeps one output (and its listeners one call per event).
    if (!current_ && container_ && container_->GetDemuxKind() == DEMUX_VIDEO_ES) {
        current_ = FindOutput(currentId_, currentStreamId_);
        if (!current_)
            current_ = CreateSubstreamOutput();
    }
    return current_;
}

void CStreamRouter::Deliver(int64_t position, const CHeaderEventRecord& record)
{
    CSubstreamOutput* out = CurrentForDelivery();
    if (!out)
        return;
    // Header positions go through the same mapping as packets, so probes see them at a recorded
    // packet start.
    const int64_t p = out->MapTime(position);
    if (const CSequenceHeaderSyntax* s = record.As<CSequenceHeaderSyntax>())
        out->OnSequenceHeader(p, *s);
    else if (const CGopHeaderSyntax* g = record.As<CGopHeaderSyntax>())
        out->OnGopHeader(p, *g);
    else if (const CSequenceExtensionSyntax* e = record.As<CSequenceExtensionSyntax>())
        out->OnSequenceExtension(p, *e);
    else if (const CPictureCodingExtensionSyntax* c = record.As<CPictureCodingExtensionSyntax>())
        out->OnPictureCodingExtension(p, *c);
}

// Only picture records are delivered here, with the record's value passed on as the picture's pts.
void CStreamRouter::DeliverTimed(int64_t position, const CHeaderEventRecord& record)
{
    CSubstreamOutput* out = CurrentForDelivery();
    const CPictureHeaderSyntax* picture = record.As<CPictureHeaderSyntax>();
    if (!out || !picture)
        return;
    out->OnPicture(out->MapTime(position), *picture, record.Value());
}

void CStreamRouter::SetProgramMap(const ProgramMap& map)
{
    programMap_ = map;
    programMapKnown_ = true;
}

CSubstreamOutput* CStreamRouter::CreateSubstreamOutput()
{
    int program = 0;
    // When selecting by id, an output can exist only after the program map is known and lists this
    // PID; otherwise outputs go to program 0.
    if (selectById_) {
        if (!programMapKnown_)
            return nullptr;
        program = ProgramOfId(currentId_);
        if (program < 0)
            return nullptr;
    }
    outputs_.emplace_back(currentId_, currentStreamId_, program, this);
    return &outputs_.back();
}

CSubstreamOutput* CStreamRouter::FindOutputById(uint16_t id)
{
    for (CSubstreamOutput& o : outputs_)
        if (o.Id() == id)
            return &o;
    return nullptr;
}

CSubstreamOutput* CStreamRouter::FindOutput(uint16_t id, uint8_t streamId)
{
    for (CSubstreamOutput& o : outputs_)
        if (o.Id() == id && o.StreamId() == streamId)
            return &o;
    return nullptr;
}

int CStreamRouter::ProgramOfId(uint16_t id) const
{
    // The first program that lists the PID wins; -1 means none does.
    for (const auto& program : programMap_)
        for (const ElementaryStreamRecord& s : program.second.streams)
            if (s.elementary_PID == id)
                return program.first;
    return -1;
}

void CStreamRouter::ResetAllOutputs()
{
    for (CSubstreamOutput& o : outputs_)
        o.Reset();
    // current_ is cleared so the next packet or delivery looks the output up again.
    current_ = nullptr;
}

void CStreamRouter::QueryAllOutputs()
{
    for (CSubstreamOutput& o : outputs_)
        o.Query();
}

void CStreamRouter::ClearOutputs()
{
    // current_ points into outputs_, so it must be cleared along with them.
    current_ = nullptr;
    outputs_.clear();
}
