// PVA streams on the scan-and-seek side: packets that start with "AV" and carry either a piece of
// the video elementary stream (stream 1, with the PTS of the first picture that starts in it) or
// a piece of an audio PES stream (stream 2). The video pieces are joined and scanned by an
// embedded video demultiplexer, so every video header is reported at its true source position.
#pragma once

#include <cstdint>
#include <memory>

#include "mpegsplit/demux/demuxer.h"
#include "mpegsplit/demux/header_record.h"
#include "mpegsplit/demux/ps_demux.h"
#include "mpegsplit/demux/video_reassembly.h"

class CPvaPacketHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PVA_PACKET;
    enum { VIDEO = 0, AUDIO = 1, OTHER = 2 };

    void Reset() { *this = CPvaPacketHeaderSyntax(); }
    // Valid when the header is in hand; a video packet with a PTS needs a length of at least 4,
    // since the PTS bytes are counted in it.
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }
    bool HasVideoPts() const { return audio_flag == VIDEO && pts_flag; }
    uint32_t HeaderSize() const { return HasVideoPts() ? 12 : 8; }
    uint32_t PayloadSize() const { return HasVideoPts() ? length - 4u : length; }

    int audio_flag = OTHER; // VIDEO for stream id 1, AUDIO for 2, OTHER for any other
    uint8_t counter = 0;
    uint8_t flags = 0;
    bool pts_flag = false;
    uint8_t pre_bytes = 0;
    uint8_t post_bytes = 0;
    uint16_t length = 0;
    uint64_t PTS = 0; // 32 bits
    bool valid = false;
};

// True when at least two packets lead on from one header to the next by their lengths and the
// last hop tried landed on a header; a chain that runs on to the end of the data is not undone by
// what its last packet's payload holds.
bool DetectPvaStream(const uint8_t* data, uint32_t length);

// Candidates at "AV".
class CPvaScanner : public CSyncScanner {
public:
    explicit CPvaScanner(uint32_t required) : CSyncScanner(required) {}

protected:
    const uint8_t* Find(const uint8_t* from, const uint8_t* end) const override;
    uint32_t PatternLength() const override { return 2; }
};

class CPvaParserContext : public CParserContext {
public:
    ParseResult Parse(const uint8_t* at, uint32_t available, int64_t position) override;

private:
    CPvaPacketHeaderSyntax header_;
    CHeaderEventRecord record_;
};

class CPvaComponent : public CDemuxComponent {
public:
    static constexpr uint32_t VIDEO_BUFFER_SIZE = 1048576;

    // A PVA packet's time stamp is that of the first picture header that starts in it.
    CPvaComponent()
        : CDemuxComponent("PVA stream"), video_(VIDEO_BUFFER_SIZE, CEmbeddedVideoDemuxer::StampRule::PICTURE_HEADER)
    {
    }
    // Raises the packet, an audio packet's PES header, and feeds a video packet's payload to the
    // embedded video demultiplexer; the span is the whole packet.
    int OnHeader(CHeaderEventRecord* record, uint32_t* span) override;
    uint32_t ContinuePacket(int64_t position, const uint8_t* data, uint32_t length) override;
    bool PacketOpen() const override { return packetLeft_ > 0; }
    void Reset() override;

private:
    void OnAudioPayload(int64_t position, const uint8_t* payload, uint32_t length);

    CEmbeddedVideoDemuxer video_;
    bool videoReady_ = false;
    bool videoTried_ = false;
    uint32_t unit_ = 0;
    int64_t unitPts_ = -1;
    uint32_t packetLeft_ = 0;
    bool packetIsVideo_ = false;
    CPesHeaderSyntax pes_;
    CHeaderEventRecord record_;
};

class CPvaLink : public CSystemLink {
public:
    explicit CPvaLink(CStreamRouter* router) : CSystemLink(router) {}

protected:
    void OnHeader(const CHeaderEventRecord& record) override;
};

// Candidates need a packet header's first 8 bytes behind them.
constexpr uint32_t PVA_REQUIRED_BYTES = 8;

class CPvaDemuxer : public CFormatDemuxer<CPvaScanner, CPvaParserContext, CPvaComponent, CPvaLink> {
public:
    CPvaDemuxer() : CFormatDemuxer(PVA_REQUIRED_BYTES) {}
};
