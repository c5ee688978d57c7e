// Demultiplexes a transport-stream file from memory, in 64 KB buffers as the input ring hands
// them over, and prints two rates: with a sink that only counts (the payload passed on by pointer,
// as the filter does), and with a sink that copies every payload once into its PES packet's own
// buffer, the copy a demultiplexer that hands out whole packets makes.
//   ts_demux_benchmark FILE [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "mpegsplit/core/bench/bench_input.h"
#include "mpegsplit/core/ts_demux.h"

namespace {

struct Counts {
    uint64_t payloadBytes = 0;
    uint64_t chunks = 0;
    uint64_t headers = 0;
    uint64_t packets = 0;
};

void OnPayload(int, void* context, const void* argument)
{
    Counts* c = static_cast<Counts*>(context);
    const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
    c->payloadBytes += e->length;
    ++c->chunks;
}

// The copying sink: one buffer per stream (a stream's PES record is its key), refilled from its
// start with each new PES packet, its memory kept from one packet to the next.
struct CopyOut {
    Counts counts;
    std::vector<std::pair<const PesRecord*, std::vector<uint8_t>>> packets;

    std::vector<uint8_t>& PacketOf(const PesRecord* pes)
    {
        for (auto& p : packets) {
            if (p.first == pes)
                return p.second;
        }
        packets.emplace_back(pes, std::vector<uint8_t>());
        return packets.back().second;
    }
};

void OnPayloadCopied(int id, void* context, const void* argument)
{
    CopyOut* c = static_cast<CopyOut*>(context);
    OnPayload(id, &c->counts, argument);
    const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
    std::vector<uint8_t>& packet = c->PacketOf(e->pes);
    if (e->isHeader)
        packet.clear();
    const size_t at = packet.size();
    packet.resize(at + e->length);
    memcpy(packet.data() + at, e->data, e->length);
}

void OnHeader(int, void* context, const void*) { ++static_cast<Counts*>(context)->headers; }
void OnPacket(int, void* context, const void*) { ++static_cast<Counts*>(context)->packets; }

Counts RunOnce(const std::vector<uint8_t>& data, bool copyOut)
{
    CopyOut copy;
    Counts& counts = copy.counts;
    CTsEventTable events;
    if (copyOut)
        events.Register(TS_EVENT_PES_PAYLOAD, OnPayloadCopied, &copy);
    else
        events.Register(TS_EVENT_PES_PAYLOAD, OnPayload, &counts);
    events.Register(TS_EVENT_PES_HEADER, OnHeader, &counts);
    events.Register(TS_EVENT_PACKET, OnPacket, &counts);
    CTsPidDemux demux(&events);
    demux.SetProgramTree(new CTsProgramTree);
    demux.SetNetworkPid(5);
    const size_t piece = 65536;
    size_t consumed = 0;
    while (consumed < data.size()) {
        const size_t available = std::min(piece, data.size() - consumed);
        CBitReader reader(data.data() + consumed, available);
        demux.SetSource(&reader);
        demux.ParsePackets();
        if (reader.Position() == 0)
            break;
        consumed += reader.Position();
    }
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint8_t> data;
    int passes = 0;
    if (!LoadBenchInput(argc, argv, &data, &passes))
        return 2;
    Counts counts;
    double best = 0;
    double bestCopied = 0;
    BestOfPasses(passes, [&] {
        const auto start = std::chrono::steady_clock::now();
        counts = RunOnce(data, false);
        return SecondsSince(start);
    }, &best);
    BestOfPasses(passes, [&] {
        const auto start = std::chrono::steady_clock::now();
        RunOnce(data, true);
        return SecondsSince(start);
    }, &bestCopied);
    printf("file %.1f MB, %llu packets, %llu PES headers, %llu payload chunks, %.1f MB payload\n",
           static_cast<double>(data.size()) / 1e6, static_cast<unsigned long long>(counts.packets),
           static_cast<unsigned long long>(counts.headers), static_cast<unsigned long long>(counts.chunks),
           static_cast<double>(counts.payloadBytes) / 1e6);
    PrintRate("demultiplex", data.size(), best, passes);
    PrintRate("demultiplex with one copy-out", data.size(), bestCopied, passes);
    return 0;
}
