// Demultiplexes a transport-stream file from memory, in 64 KB buffers as the input ring hands
// them over, with a sink that only counts, and prints the rate.
//   ts_demux_benchmark FILE [PASSES]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

void OnHeader(int, void* context, const void*) { ++static_cast<Counts*>(context)->headers; }
void OnPacket(int, void* context, const void*) { ++static_cast<Counts*>(context)->packets; }

Counts RunOnce(const std::vector<uint8_t>& data)
{
    Counts counts;
    CTsEventTable events;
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
    BestOfPasses(passes, [&] {
        const auto start = std::chrono::steady_clock::now();
        counts = RunOnce(data);
        return SecondsSince(start);
    }, &best);
    printf("file %.1f MB, %llu packets, %llu PES headers, %llu payload chunks, %.1f MB payload\n",
           static_cast<double>(data.size()) / 1e6, static_cast<unsigned long long>(counts.packets),
           static_cast<unsigned long long>(counts.headers), static_cast<unsigned long long>(counts.chunks),
           static_cast<double>(counts.payloadBytes) / 1e6);
    PrintRate("demultiplex", data.size(), best, passes);
    return 0;
}
