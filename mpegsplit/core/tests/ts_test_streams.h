// Helpers of the demultiplexer tests: a small transport-stream writer for what ffmpeg cannot
// make (broken fields, odd packet sizes, chosen counters), an event recorder, and the ffmpeg
// fixture files that the build generates next to the test programs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mpegsplit/core/tests/test_files.h"
#include "mpegsplit/core/ts_demux.h"

namespace tstest {

using Bytes = std::vector<uint8_t>;

// The section CRC computed bit by bit, independently of the code under test.
inline uint32_t ReferenceCrc(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const uint32_t feedback = ((p[i] >> bit) & 1u) ^ (crc >> 31);
            crc <<= 1;
            if (feedback)
                crc ^= 0x04C11DB7u;
        }
    return crc;
}

inline void Put16(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A long-form section: table_id, length, extension, version/current, numbers, body, CRC_32.
inline Bytes Section(int tableId, int extension, const Bytes& body, int version = 0)
{
    Bytes s;
    s.push_back(static_cast<uint8_t>(tableId));
    const int length = 5 + static_cast<int>(body.size()) + 4;
    Put16(s, 0xB000 | length);
    Put16(s, extension);
    s.push_back(static_cast<uint8_t>(0xC1 | (version << 1)));
    s.push_back(0);
    s.push_back(0);
    Append(s, body);
    const uint32_t crc = ReferenceCrc(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<uint8_t>(crc >> shift));
    return s;
}

inline Bytes Pat(const std::vector<std::pair<int, int>>& programs, int tsid = 1)
{
    Bytes body;
    for (const auto& p : programs) {
        Put16(body, p.first);
        Put16(body, 0xE000 | p.second);
    }
    return Section(0x00, tsid, body);
}

struct EsEntry {
    int streamType;
    int pid;
    Bytes info;
};

inline Bytes Pmt(int program, int pcrPid, const std::vector<EsEntry>& streams, int version = 0)
{
    Bytes body;
    Put16(body, 0xE000 | pcrPid);
    Put16(body, 0xF000);
    for (const EsEntry& e : streams) {
        body.push_back(static_cast<uint8_t>(e.streamType));
        Put16(body, 0xE000 | e.pid);
        Put16(body, 0xF000 | static_cast<int>(e.info.size()));
        Append(body, e.info);
    }
    return Section(0x02, program, body, version);
}

// One 188-byte packet. The adaptation field (flags byte and fields, without its length byte)
// is padded with stuffing so that the payload ends the packet; a payload shorter than 184
// bytes without adaptation field gets an empty one.
inline Bytes Packet(int pid, bool unitStart, int cc, const Bytes& payload, const Bytes* adaptation = nullptr,
                    bool hasPayload = true)
{
    Bytes p;
    p.push_back(0x47);
    Put16(p, (unitStart ? 0x4000 : 0) | pid);
    const bool needField = adaptation || payload.size() < 184;
    p.push_back(static_cast<uint8_t>((needField ? 0x20 : 0) | (hasPayload ? 0x10 : 0) | (cc & 15)));
    if (needField) {
        const size_t fieldLength = 183 - payload.size();
        p.push_back(static_cast<uint8_t>(fieldLength));
        Bytes field = adaptation ? *adaptation : Bytes();
        if (fieldLength > 0 && field.empty())
            field.push_back(0x00);
        field.resize(fieldLength, 0xFF);
        Append(p, field);
    }
    Append(p, payload);
    p.resize(188, 0xFF);
    return p;
}

// A section carried from a payload unit start, with 0xFF filling the last packet.
inline Bytes SectionPackets(int pid, int& cc, const Bytes& section)
{
    Bytes unit{0x00};
    Append(unit, section);
    Bytes out;
    for (size_t at = 0; at < unit.size(); at += 184) {
        Bytes chunk(unit.begin() + static_cast<long>(at), unit.begin() + static_cast<long>(std::min(unit.size(), at + 184)));
        chunk.resize(184, 0xFF);
        Append(out, Packet(pid, at == 0, cc++, chunk));
    }
    return out;
}

inline Bytes TimeStampField(int prefix, int64_t v)
{
    return Bytes{static_cast<uint8_t>(prefix << 4 | ((v >> 29) & 0x0E) | 1), static_cast<uint8_t>(v >> 22),
                 static_cast<uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<uint8_t>(v >> 7),
                 static_cast<uint8_t>(((v << 1) & 0xFE) | 1)};
}

inline Bytes PesHeader(int streamId, int64_t pts = -1, int64_t dts = -1, const Bytes& extraFields = Bytes(),
                       int flags2 = 0, int stuffing = 0)
{
    Bytes h{0x00, 0x00, 0x01, static_cast<uint8_t>(streamId), 0x00, 0x00, 0x80};
    Bytes fields;
    int ptsDts = 0;
    if (pts >= 0 && dts >= 0) {
        ptsDts = 3;
        Append(fields, TimeStampField(3, pts));
        Append(fields, TimeStampField(1, dts));
    } else if (pts >= 0) {
        ptsDts = 2;
        Append(fields, TimeStampField(2, pts));
    }
    Append(fields, extraFields);
    fields.resize(fields.size() + static_cast<size_t>(stuffing), 0xFF);
    h.push_back(static_cast<uint8_t>(ptsDts << 6 | flags2));
    h.push_back(static_cast<uint8_t>(fields.size()));
    Append(h, fields);
    return h;
}

// A PES packet cut into transport packets, the first one starting the unit.
inline Bytes PesPackets(int pid, int& cc, const Bytes& pes)
{
    Bytes out;
    for (size_t at = 0; at < pes.size(); at += 184) {
        Bytes chunk(pes.begin() + static_cast<long>(at), pes.begin() + static_cast<long>(std::min(pes.size(), at + 184)));
        Append(out, Packet(pid, at == 0, cc++, chunk));
    }
    return out;
}

inline Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// Every event of a demultiplexer, kept in order with what the tests look at.
struct Recorder {
    struct Event {
        int id;
        int pid;
        int64_t pts;
        int64_t dts;
        int hasPts;
        int hasDts;
        int isHeader;
        size_t length;
    };

    CTsEventTable table;
    std::vector<Event> events;
    std::map<int, Bytes> payload; // concatenated payload chunks by PID
    std::map<int, Bytes> headers; // concatenated header chunks by PID

    Recorder()
    {
        for (int id = 0; id < TS_EVENT_COUNT; ++id)
            table.Register(id, &Recorder::OnEvent, this);
    }

    static void OnEvent(int id, void* context, const void* argument)
    {
        Recorder* self = static_cast<Recorder*>(context);
        Event e{id, -1, -1, -1, 0, 0, 0, 0};
        switch (id) {
        case TS_EVENT_PES_HEADER:
        case TS_EVENT_PES_TIMESTAMP: {
            const PesRecord* r = static_cast<const PesRecord*>(argument);
            e.pid = r->elementary_PID;
            e.pts = r->PTS;
            e.dts = r->DTS;
            break;
        }
        case TS_EVENT_PES_PAYLOAD: {
            const TsPayloadEvent* p = static_cast<const TsPayloadEvent*>(argument);
            e.pid = p->pes->elementary_PID;
            e.hasPts = p->hasPts;
            e.hasDts = p->hasDts;
            e.isHeader = p->isHeader;
            e.length = p->length;
            e.pts = p->pes->PTS;
            Bytes& sink = p->isHeader ? self->headers[e.pid] : self->payload[e.pid];
            sink.insert(sink.end(), p->data, p->data + p->length);
            break;
        }
        case TS_EVENT_PAT:
        case TS_EVENT_PMT:
        case TS_EVENT_CAT:
        case TS_EVENT_CRC_ERROR:
            break;
        default:
            e.pid = argument ? static_cast<const TsPacketRecord*>(argument)->PID : -1;
            break;
        }
        self->events.push_back(e);
    }

    int Count(int id) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.id == id;
        return n;
    }
    int Count(int id, int pid) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.id == id && e.pid == pid;
        return n;
    }
    // Event ids in order as text, leaving out the listed ones.
    std::string Sequence(std::vector<int> skip = {TS_EVENT_PACKET}) const
    {
        std::string s;
        for (const Event& e : events) {
            bool skipped = false;
            for (int id : skip)
                skipped |= e.id == id;
            if (!skipped)
                s += (s.empty() ? "" : " ") + std::to_string(e.id);
        }
        return s;
    }
};

// A demultiplexer set up as the stream parser sets it up.
struct DemuxUnderTest {
    Recorder events;
    CTsPidDemux demux{&events.table};

    explicit DemuxUnderTest(int packetSize = TS_PACKET_SIZE)
    {
        demux.SetPacketSize(packetSize);
        demux.SetProgramTree(new CTsProgramTree);
        demux.SetNetworkPid(5);
    }

    // Parses whole packets; returns the bytes consumed.
    size_t Parse(const Bytes& bytes, TsError* last = nullptr)
    {
        CBitReader reader(bytes.data(), bytes.size());
        demux.SetSource(&reader);
        TsError e = TS_OK;
        while (reader.Remaining() > 0) {
            e = demux.ParseOnePacket();
            if (e == TS_ERROR_OVERRUN)
                break;
        }
        demux.SetSource(nullptr);
        if (last)
            *last = e;
        return reader.Position();
    }

    const CTsProgramNode* Program(int number) const
    {
        return demux.GetProgramTree() ? demux.GetProgramTree()->Find(number) : nullptr;
    }
};

// A fixture made by tools/fixtures/make_streams.sh at build time, next to the test program.
inline Bytes LoadFixture(const std::string& name) { return ReadFileBytes("fixtures/ts/" + name); }

} // namespace tstest
