// Program streams (MPEG-2), bare PES streams and MPEG-1 system streams on the scan-and-seek side:
// the detectors, the pack, system, PES and MPEG-1 packet header syntaxes, the parser contexts and
// the demultiplexers. Video packets are joined per stream and scanned by an embedded video
// demultiplexer, so every picture is found even when its headers are cut across packets.
#pragma once

#include <cstdint>
#include <memory>

#include "mpegsplit/demux/demuxer.h"
#include "mpegsplit/demux/header_record.h"
#include "mpegsplit/demux/video_reassembly.h"

class CStreamRouter;
struct PacketStart;

// A 5-byte PTS or DTS field; false (and 0) when a marker bit is clear. The 4-bit prefix is not
// checked.
bool DecodeTimeStamp(const uint8_t* five, uint64_t* value);

// The MPEG-2 pack header (00 00 01 BA, '01').
class CPackHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PACK_HEADER;
    void Reset() { *this = CPackHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }
    // The header with its stuffing bytes; 0 when byte 13 is not in hand.
    static uint32_t Length(const uint8_t* at, uint32_t available);

    uint64_t system_clock_reference_base = 0; // 33 bits, 90 kHz
    uint32_t program_mux_rate = 0;            // 50 bytes per second
    uint64_t mux_rate = 0;                    // bytes per second
    bool valid = false;
};

// The system header (00 00 01 BB).
class CSystemHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::SYSTEM_HEADER;
    void Reset() { *this = CSystemHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    uint32_t header_length = 0;
    uint32_t rate_bound = 0;
    uint64_t rate = 0; // bits per second
    bool valid = false;
};

// The MPEG-2 PES packet header.
class CPesHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PES_HEADER;
    void Reset() { *this = CPesHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }
    // The bytes Parse reads at a PES start code (the header, and for private stream 1 the
    // sub-stream byte behind it when the packet has one); at least 9 while they are unknown.
    static uint32_t Extent(const uint8_t* at, uint32_t available);

    uint8_t stream_id = 0;
    uint16_t PES_packet_length = 0;
    uint8_t PES_scrambling_control = 0;
    bool PES_priority = false;
    bool data_alignment_indicator = false;
    bool copyright = false;
    bool original_or_copy = false;
    uint8_t PTS_DTS_flags = 0;
    bool PES_extension_flag = false;
    uint8_t PES_header_data_length = 0;
    uint16_t header_length = 0; // bytes before the payload
    bool pts_present = false;
    bool dts_present = false;
    uint64_t PTS = 0;
    uint64_t DTS = 0;
    int sub_stream_id = -1; // private stream 1: the first payload byte
    bool valid = false;
};

class CMpeg1PackHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::MPEG1_PACK_HEADER;
    static constexpr uint32_t LENGTH = 12;
    void Reset() { *this = CMpeg1PackHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    uint64_t system_clock_reference = 0; // 33 bits, 90 kHz
    uint32_t mux_rate_value = 0;         // 50 bytes per second
    uint64_t mux_rate = 0;               // bytes per second
    bool valid = false;
};

class CMpeg1PacketHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::MPEG1_PACKET_HEADER;
    // A packet header has at most 16 stuffing bytes; more make the packet broken.
    static constexpr uint32_t MAX_STUFFING = 16;
    void Reset() { *this = CMpeg1PacketHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    uint8_t stream_id = 0;
    uint16_t packet_length = 0;
    uint16_t header_length = 0;
    bool pts_present = false;
    bool dts_present = false;
    uint64_t PTS = 0;
    uint64_t DTS = 0;
    bool valid = false;
};

bool DetectMpeg2ProgramStream(const uint8_t* data, uint32_t length);
bool DetectPesStream(const uint8_t* data, uint32_t length);
bool DetectMpeg1SystemStream(const uint8_t* data, uint32_t length);

// What a packet header of a program stream or an MPEG-1 system stream tells the router.
PacketStart PacketStartOf(const CHeaderEventRecord& record);

class CPsParserContext : public CParserContext {
public:
    ParseResult Parse(const uint8_t* at, uint32_t available, int64_t position) override;

private:
    CPackHeaderSyntax pack_;
    CSystemHeaderSyntax system_;
    CPesHeaderSyntax pes_;
    CHeaderEventRecord record_;
};

class CMpeg1ParserContext : public CParserContext {
public:
    ParseResult Parse(const uint8_t* at, uint32_t available, int64_t position) override;

private:
    CMpeg1PackHeaderSyntax pack_;
    CSystemHeaderSyntax system_;
    CMpeg1PacketHeaderSyntax packet_;
    CHeaderEventRecord record_;
};

// The top component of both formats: passes over packs and system headers, raises every packet
// header, and feeds the payload of each video packet (stream ids 0xE0-0xEF) to that stream's
// embedded video demultiplexer, also when the packet runs on into later reads.
class CSystemStreamComponent : public CDemuxComponent {
public:
    static constexpr uint32_t VIDEO_BUFFER_SIZE = 65536;

    explicit CSystemStreamComponent(const char* name) : CDemuxComponent(name) {}
    int OnHeader(CHeaderEventRecord* record, uint32_t* span) override;
    uint32_t ContinuePacket(int64_t position, const uint8_t* data, uint32_t length) override;
    bool PacketOpen() const override { return packetLeft_ > 0 || packetUnbounded_; }
    void Reset() override;

private:
    // The embedded video demultiplexer of a video stream id, or null.
    CEmbeddedVideoDemuxer* VideoStream(uint8_t streamId) const;
    // The packet: its extent (0 for a PES packet of unknown length) and header length.
    void OnPacket(const CHeaderEventRecord& record, uint32_t extent, uint32_t headerLength, uint32_t* span);
    CEmbeddedVideoDemuxer* MakeVideoStream(uint8_t streamId);
    void Feed(int64_t position, const uint8_t* data, uint32_t length);

    std::unique_ptr<CEmbeddedVideoDemuxer> video_[16];
    // The packet that runs on past the bytes in hand.
    CEmbeddedVideoDemuxer* packetStream_ = nullptr;
    uint32_t packetLeft_ = 0;
    bool packetUnbounded_ = false;
    uint32_t unit_ = 0;
    int64_t unitPts_ = -1;
};

class CPsComponent : public CSystemStreamComponent {
public:
    CPsComponent() : CSystemStreamComponent("MPEG-2 program stream") {}
};

class CMpeg1Component : public CSystemStreamComponent {
public:
    CMpeg1Component() : CSystemStreamComponent("MPEG-1 system stream") {}
};

class CProgramStreamLink : public CSystemLink {
public:
    explicit CProgramStreamLink(CStreamRouter* router) : CSystemLink(router) {}

protected:
    void OnHeader(const CHeaderEventRecord& record) override;
};

// Bytes behind a candidate before it is parsed: the longest header of the format.
constexpr uint32_t PS_REQUIRED_BYTES = 35;
constexpr uint32_t MPEG1_REQUIRED_BYTES = 49;

class CPsDemuxer : public CFormatDemuxer<CStartCodeScanner, CPsParserContext, CPsComponent, CProgramStreamLink> {
public:
    CPsDemuxer() : CFormatDemuxer(PS_REQUIRED_BYTES) {}
};

class CMpeg1Demuxer
    : public CFormatDemuxer<CStartCodeScanner, CMpeg1ParserContext, CMpeg1Component, CProgramStreamLink> {
public:
    CMpeg1Demuxer() : CFormatDemuxer(MPEG1_REQUIRED_BYTES) {}
};
