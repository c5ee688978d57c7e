/*
 * Recognises and splits PVA streams, whose packets start with "AV" and an 8-byte header (12 when a
 * video packet carries a PTS). The detector follows packet lengths from header to header, and the
 * scanner offers each "AV" as a candidate. The parser context turns a candidate into a header
 * record, asking for more bytes while a video PTS or the PES header at the start of an audio
 * packet is cut off. The component raises each packet, feeds video payload to the embedded video
 * demultiplexer, and carries a packet that outruns the read into later calls of ContinuePacket.
 * The link routes video packets to stream id 0xE0 and audio PES headers by their own ids.
 */
#include "mpegsplit/demux/pva_demux.h"

#include <cstring>
#include <new>

#include "mpegsplit/demux/stream_router.h"

namespace {
bool IsSync(const uint8_t* at, uint32_t available)
{
    return available >= 2 && at[0] == 'A' && at[1] == 'V';
}
} // namespace

bool CPvaPacketHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsSync(at, available))
        return false;
    Reset();
    if (available < 8)
        return false;
    // Byte 2 is the stream: 1 for video, 2 for audio.
    audio_flag = at[2] == 1 ? VIDEO : at[2] == 2 ? AUDIO : OTHER;
    counter = at[3];
    flags = at[5];
    // The flags byte holds the PTS flag in bit 4, pre_bytes in bits 3-2 and post_bytes in bits
    // 1-0; for example 0x1D gives a PTS flag of 1, pre_bytes 3 and post_bytes 1.
    pts_flag = (flags >> 4) & 1;
    pre_bytes = (flags >> 2) & 3;
    post_bytes = flags & 3;
    // Big-endian count of the bytes after the 8-byte header, which include the 4 PTS bytes when
    // they are present.
    length = static_cast<uint16_t>(at[6] << 8 | at[7]);
    if (HasVideoPts()) {
        // A length below 4 would make PayloadSize wrap around.
        if (available < 12 || length < 4)
            return false;
        PTS = static_cast<uint64_t>(at[8]) << 24 | static_cast<uint64_t>(at[9]) << 16 |
              static_cast<uint64_t>(at[10]) << 8 | at[11];
    }
    valid = true;
    return true;
}

bool DetectPvaStream(const uint8_t* data, uint32_t length)
{
    bool result = false;
    CPvaPacketHeaderSyntax header;
    for (uint32_t p = 0; p + 8 < length; ++p) {
        if (!header.Parse(data + p, length - p))
            continue;
        // Follow the packets from one header to the next while their lengths lead on.
        for (bool chained = false;; chained = true) {
            // For example, a video packet with a PTS and a length of 100 spans 12 + 96 = 108
            // bytes.
            const uint32_t size = header.HeaderSize() + header.PayloadSize();
            // A chain that leads on to the end of the data is the answer: the rest lies inside
            // its last packet, whose payload may hold "AV" by chance and is no place to look
            // for headers.
            if (size + 8 > length - p) {
                // A hop is tried only when a full 8-byte header would follow the packet.
                if (chained)
                    return true;
                break;
            }
            p += size;
            if (!header.Parse(data + p, length - p)) {
                // Only the last chain tried decides the result, so a missed hop clears an earlier
                // success, and the scan resumes one byte after the header the chain started from.
                result = false;
                break;
            }
            result = true;
        }
    }
    return result;
}

const uint8_t* CPvaScanner::Find(const uint8_t* from, const uint8_t* end) const
{
    while (end - from >= 2) {
        // The search stops one byte short of the end, so a[1] is always in range.
        const uint8_t* a = static_cast<const uint8_t*>(memchr(from, 'A', static_cast<size_t>(end - from - 1)));
        if (!a)
            return nullptr;
        if (a[1] == 'V')
            return a;
        from = a + 1;
    }
    return nullptr;
}

ParseResult CPvaParserContext::Parse(const uint8_t* at, uint32_t available, int64_t position)
{
    if (!IsSync(at, available))
        return PARSE_NONE;
    if (!header_.Parse(at, available))
        return available < 12 && at[2] == 1 ? PARSE_NEED_MORE : PARSE_NONE;
    // An audio packet that starts a PES packet is read with its PES header in hand.
    if (header_.audio_flag == CPvaPacketHeaderSyntax::AUDIO) {
        const uint32_t payload = header_.PayloadSize();
        const uint8_t* pes = at + 8;
        if (payload >= 9 && available >= 8 + 9 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1) {
            const uint32_t extent = CPesHeaderSyntax::Extent(pes, available - 8);
            // Waits only when the PES header fits inside this packet but is not yet all in hand.
            if (extent <= payload && extent > available - 8)
                return PARSE_NEED_MORE;
        } else if (payload >= 9 && available < 8 + 9) {
            return PARSE_NEED_MORE;
        }
    }
    current_ = record_.Set(header_, position)->SetBytes(at, available);
    return PARSE_RECOGNISED;
}

int CPvaComponent::OnHeader(CHeaderEventRecord* record, uint32_t* span)
{
    const CPvaPacketHeaderSyntax* h = record ? record->As<CPvaPacketHeaderSyntax>() : nullptr;
    if (!h)
        return 0;
    const uint8_t* at = record->Data();
    const uint32_t available = record->Available();
    const uint32_t extent = h->HeaderSize() + h->PayloadSize();
    // For example, an extent of 2000 with 500 bytes in hand spans 500 bytes and leaves 1500 for
    // ContinuePacket.
    const uint32_t inHand = extent < available ? extent : available;
    const uint32_t payloadHere = inHand - h->HeaderSize();
    const int64_t payloadPosition = record->Position() + h->HeaderSize();
    Raise(SYSTEM_EVENT_HEADER, record);
    packetIsVideo_ = false;
    if (h->audio_flag == CPvaPacketHeaderSyntax::VIDEO) {
        // The video demultiplexer is set up once, at the first video packet, and a failure is not
        // retried.
        if (!videoTried_) {
            videoTried_ = true;
            videoReady_ = video_.Initialise();
            if (videoReady_)
                Raise(SYSTEM_EVENT_NEW_CHILD, nullptr, &video_.VideoComponent());
        }
        // Each video packet is a unit of its own; its PTS, or -1, goes with every piece of it,
        // continuations included.
        ++unit_;
        unitPts_ = h->pts_flag ? static_cast<int64_t>(h->PTS) : -1;
        packetIsVideo_ = videoReady_;
        if (packetIsVideo_)
            video_.FeedPayload(payloadPosition, at + h->HeaderSize(), payloadHere, unit_, unitPts_);
    } else if (h->audio_flag == CPvaPacketHeaderSyntax::AUDIO) {
        OnAudioPayload(payloadPosition, at + h->HeaderSize(), payloadHere);
    }
    packetLeft_ = extent - inHand;
    *span = inHand;
    return 1;
}

void CPvaComponent::OnAudioPayload(int64_t position, const uint8_t* payload, uint32_t length)
{
    // A PES packet starts at the start of an audio packet, or the packet continues the last one.
    if (length < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return;
    // Only a PES header that is wholly in hand is parsed; its PTS, or -1, is the record's time
    // stamp.
    if (CPesHeaderSyntax::Extent(payload, length) > length || !pes_.Parse(payload, length))
        return;
    Raise(SYSTEM_EVENT_HEADER, record_.Set(pes_, position, pes_.pts_present ? static_cast<int64_t>(pes_.PTS) : -1));
}

uint32_t CPvaComponent::ContinuePacket(int64_t position, const uint8_t* data, uint32_t length)
{
    // Takes at most the rest of the packet and returns that count, so the caller resumes scanning
    // after it.
    const uint32_t n = packetLeft_ < length ? packetLeft_ : length;
    packetLeft_ -= n;
    if (packetIsVideo_ && n > 0)
        video_.FeedPayload(position, data, n, unit_, unitPts_);
    return n;
}

void CPvaComponent::Reset()
{
    CDemuxComponent::Reset();
    packetLeft_ = 0;
    packetIsVideo_ = false;
    // videoTried_ is kept, so a reset never initialises the video demultiplexer a second time.
    if (videoReady_)
        video_.Reset();
}

void CPvaLink::OnHeader(const CHeaderEventRecord& record)
{
    if (const CPvaPacketHeaderSyntax* packet = record.As<CPvaPacketHeaderSyntax>()) {
        // The video of a PVA stream has no packet header of its own: its packets select the
        // video stream id, with the PTS the packet carries.
        if (packet->audio_flag == CPvaPacketHeaderSyntax::VIDEO) {
            PacketStart start;
            start.streamId = 0xE0;
            start.hasPts = packet->pts_flag;
            start.pts = packet->pts_flag ? static_cast<int64_t>(packet->PTS) : -1;
            router_->SelectStreamById(record.Position(), start);
        }
    } else if (record.Type() == HeaderType::PES_HEADER) {
        // These are the PES headers that OnAudioPayload raises.
        router_->SelectStreamById(record.Position(), PacketStartOf(record));
    }
}
