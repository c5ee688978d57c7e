// Transport streams of 188- and 204-byte packets on the scan-and-seek side: the detector, the
// packet header, adaptation field and programme table syntaxes, and the demultiplexer. It keeps
// the programme association and maps it reads, so the router makes sub-stream outputs only for
// PIDs a programme map lists, and joins the PES packets of those PIDs: video payloads go to an
// embedded video demultiplexer per PID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mpegsplit/core/bit_reader.h"
#include "mpegsplit/demux/demuxer.h"
#include "mpegsplit/demux/header_record.h"
#include "mpegsplit/demux/ps_demux.h"
#include "mpegsplit/demux/stream_router.h"
#include "mpegsplit/demux/video_reassembly.h"

constexpr int TS_PACKET_188 = 188;
constexpr int TS_PACKET_204 = 204;

// 188 or 204 at the first position where six sync bytes follow one another at that spacing
// (188 tested first); 0 when there is none.
uint8_t DetectTransportStream(const uint8_t* data, uint32_t length);

class CAdaptationFieldSyntax {
public:
    void Reset() { *this = CAdaptationFieldSyntax(); }
    // at: the adaptation_field_length byte. Every optional field is read within the field's own
    // length; a length of 184 or more makes the field invalid.
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    uint8_t adaptation_field_length = 0;
    bool discontinuity_indicator = false;
    bool random_access_indicator = false;
    bool elementary_stream_priority_indicator = false;
    bool PCR_flag = false;
    bool OPCR_flag = false;
    bool splicing_point_flag = false;
    bool transport_private_data_flag = false;
    bool adaptation_field_extension_flag = false;
    uint64_t PCR_base = 0;
    uint16_t PCR_extension = 0;
    uint64_t OPCR_base = 0;
    uint16_t OPCR_extension = 0;
    int8_t splice_countdown = 0;
    uint8_t transport_private_data_length = 0;
    uint8_t adaptation_field_extension_length = 0;
    uint32_t occupied = 0; // bytes of the field, its length byte included
    bool valid = false;
};

enum TsPidClass { TS_PID_CLASS_PAT = 0, TS_PID_CLASS_CAT = 1, TS_PID_CLASS_RESERVED = 2, TS_PID_CLASS_STREAM = 3, TS_PID_CLASS_NULL = 4 };

class CTsPacketHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::TS_PACKET;
    void Reset() { *this = CTsPacketHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }
    static int ClassOf(uint16_t pid);
    // Offset of the payload in the packet; 0 when the packet has none.
    uint32_t PayloadOffset() const;

    bool transport_error_indicator = false;
    bool payload_unit_start_indicator = false;
    bool transport_priority = false;
    uint16_t PID = 0;
    uint8_t transport_scrambling_control = 0;
    uint8_t adaptation_field_control = 0;
    uint8_t continuity_counter = 0;
    int pid_class = 0;
    CAdaptationFieldSyntax adaptation;
    bool valid = false;
};

// The section header every programme table starts with. The bytes start at the pointer_field;
// a section is valid only when all of it is in hand.
class CPsiSectionSyntax {
public:
    uint8_t pointer_field = 0;
    uint8_t table_id = 0;
    bool section_syntax_indicator = false;
    uint16_t section_length = 0;
    uint16_t table_id_extension = 0;
    uint8_t version_number = 0;
    bool current_next_indicator = false;
    uint8_t section_number = 0;
    uint8_t last_section_number = 0;
    bool valid = false;

protected:
    // Reads the header of a section of the table id; the body reader then stands at the first
    // byte after last_section_number and ends before the CRC_32. False (and not valid) for
    // another table or a section not all in hand.
    bool ParseHeader(const uint8_t* at, uint32_t available, uint8_t tableId, CBitReader* body);
};

class CPatSectionSyntax : public CPsiSectionSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PAT_SECTION;
    void Reset() { *this = CPatSectionSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    std::vector<ProgramListEntry> programs;
};

class CPmtSectionSyntax : public CPsiSectionSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PMT_SECTION;
    static constexpr size_t MAX_DESCRIPTOR_TEXT = 259;
    void Reset() { *this = CPmtSectionSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    uint16_t program_number = 0;
    uint16_t PCR_PID = 0;
    std::string descriptors;
    std::vector<ElementaryStreamRecord> streams;
};

// Sync bytes with a whole packet behind them.
class CTsScanner : public CSyncScanner {
public:
    explicit CTsScanner(uint32_t packetSize) : CSyncScanner(packetSize) {}

protected:
    const uint8_t* Find(const uint8_t* from, const uint8_t* end) const override;
    uint32_t PatternLength() const override { return 1; }
};

class CTsParserContext : public CParserContext {
public:
    explicit CTsParserContext(int packetSize) : packetSize_(packetSize) {}
    ParseResult Parse(const uint8_t* at, uint32_t available, int64_t position) override;
    int PacketSize() const { return packetSize_; }

private:
    int packetSize_;
    CTsPacketHeaderSyntax header_;
    CHeaderEventRecord record_;
};

class CTsComponent : public CDemuxComponent {
public:
    explicit CTsComponent(int packetSize);
    ~CTsComponent() override;
    int OnHeader(CHeaderEventRecord* record, uint32_t* span) override;
    void Reset() override;

    const ProgramMap& GetProgramMap() const { return programMap_; }
    const std::vector<ProgramListEntry>& ProgramList() const { return pat_.programs; }

private:
    struct PidState;

    void OnPayload(PidState& state, const CTsPacketHeaderSyntax& header, int64_t position, const uint8_t* data,
                   uint32_t length);
    void OnSection(PidState& state, int64_t position);
    void OnPesData(PidState& state, bool unitStart, int64_t position, const uint8_t* data, uint32_t length);
    PidState* StateOf(uint16_t pid) const { return slots_[pid] ? states_[slots_[pid] - 1].get() : nullptr; }
    PidState* MakeState(uint16_t pid, int kind);

    int packetSize_;
    // Per PID the 1-based index of its state, 0 for none: most PIDs never get one.
    std::vector<uint16_t> slots_;
    std::vector<std::unique_ptr<PidState>> states_;
    ProgramMap programMap_;
    CPatSectionSyntax pat_;
    CPmtSectionSyntax pmt_;
    CPesHeaderSyntax pes_;
    CHeaderEventRecord record_;
};

class CTsLink : public CSystemLink {
public:
    explicit CTsLink(CStreamRouter* router) : CSystemLink(router) {}

protected:
    void OnHeader(const CHeaderEventRecord& record) override;
    void OnProgramList(CDemuxComponent* from) override;
    void OnProgramMap(CDemuxComponent* from) override;

private:
    void OnAdaptationField(int64_t, const CAdaptationFieldSyntax&) {}
};

class CTsDemuxer : public CDemuxer {
public:
    explicit CTsDemuxer(int packetSize = TS_PACKET_188)
        : packetSize_(packetSize == TS_PACKET_204 ? TS_PACKET_204 : TS_PACKET_188), scanner_(packetSize_),
          context_(packetSize_), component_(packetSize_)
    {
    }
    CDemuxComponent* GetOutput() override { return &component_; }
    std::unique_ptr<CDemuxLink> MakeTopLink(CStreamRouter* router) override;
    int PacketSize() const { return packetSize_; }

protected:
    CSyncScanner& Scanner() override { return scanner_; }
    CParserContext& Context() override { return context_; }

private:
    int packetSize_;
    CTsScanner scanner_;
    CTsParserContext context_;
    CTsComponent component_;
};
