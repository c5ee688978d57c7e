// Arbitrary bytes through the transport-stream demultiplexer, set up as the parser sets it up,
// fed in pieces the way the input ring hands them over. Every pointer a callback receives is
// checked against the bytes in hand and read, so the sanitizers see any stale or stray one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mpegsplit/core/ts_demux.h"

namespace {

struct Context {
    const uint8_t* begin;
    const uint8_t* end;
    CTsPidDemux* demux;
    uint32_t sum;
};

void Touch(Context* c, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        c->sum += p[i];
}

void OnEvent(int id, void* context, const void* argument)
{
    Context* c = static_cast<Context*>(context);
    switch (id) {
    case TS_EVENT_PES_PAYLOAD: {
        const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
        if (!e->isHeader && (e->data < c->begin || e->data + e->length > c->end))
            abort(); // payload must point into the caller's bytes
        if (e->isHeader && e->length > PES_MAX_HEADER_SIZE)
            abort();
        Touch(c, e->data, e->length);
        c->sum += e->pes->stream_id;
        break;
    }
    case TS_EVENT_PMT: {
        const TsPmtSectionRecord* r = static_cast<const TsPmtSectionRecord*>(argument);
        if (r->program)
            c->sum += static_cast<uint32_t>(r->program->Count());
        break;
    }
    case TS_EVENT_PAT: {
        CTsProgramTree* tree = c->demux->GetProgramTree();
        tree->Rewind();
        while (CTsProgramNode* n = tree->Next()) {
            n->Rewind();
            while (const CTsTreeLink* l = n->Next())
                c->sum += static_cast<uint32_t>(l->elementary_PID);
        }
        break;
    }
    case TS_EVENT_DISCONTINUITY:
    case TS_EVENT_PACKET:
    case TS_EVENT_PCR:
    case TS_EVENT_RANDOM_ACCESS:
    case TS_EVENT_UNKNOWN_PID:
        if (argument)
            c->sum += static_cast<uint32_t>(static_cast<const TsPacketRecord*>(argument)->PID);
        break;
    default:
        if (argument)
            c->sum += *static_cast<const uint8_t*>(argument);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: packet size, how the bytes are cut into buffers, whether they are parsed one
    // packet at a time or a buffer at once, and whether the handlers are reset between buffers.
    const uint8_t mode = data[0];
    data += 1;
    size -= 1;
    const size_t piece = 188 * (1 + (mode & 7)) + ((mode >> 3) & 3) * 61;

    CTsEventTable events;
    CTsPidDemux demux(&events);
    Context c{data, data + size, &demux, 0};
    for (int id = 0; id < TS_EVENT_COUNT; ++id)
        events.Register(id, OnEvent, &c);
    demux.SetPacketSize((mode & 0x80) ? TS_PACKET_SIZE_204 : TS_PACKET_SIZE);
    demux.SetProgramTree(new CTsProgramTree);
    demux.SetNetworkPid(5);

    // Unconsumed bytes are offered again with the next piece, as the parser does.
    size_t consumed = 0;
    size_t offered = 0;
    int round = 0;
    while (consumed < size) {
        offered = offered + piece > size ? size : offered + piece;
        CBitReader reader(data + consumed, offered - consumed);
        demux.SetSource(&reader);
        if (mode & 0x20) {
            demux.ParsePackets(); // the buffer loop the parser uses
        } else {
            for (;;) {
                const uint8_t* before = reader.Cursor();
                const TsError e = demux.ParseOnePacket();
                if (e == TS_ERROR_OVERRUN || reader.Remaining() == 0)
                    break;
                if (reader.Cursor() == before)
                    abort(); // no progress would loop forever
            }
        }
        consumed = static_cast<size_t>(reader.Cursor() - data);
        if ((mode & 0x40) && (++round % 3) == 0)
            demux.ResetHandlers();
        if (offered == size)
            break;
    }
    demux.SetSource(nullptr);
    return static_cast<int>(c.sum & 0);
}
