// The scan-and-seek framework's read steps over a stream from memory, with a listener on every
// stream that counts what it is told, and the rate printed; beside it, the limit of a scan that
// must look at every byte of the video: one walk of the whole buffer for start-code prefixes.
//   demux_benchmark FILE [PASSES]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mpegsplit/core/bench/bench_input.h"
#include "mpegsplit/demux/tests/demux_harness.h"

namespace {

struct Counts {
    uint64_t packets = 0;
    uint64_t pictures = 0;
    uint64_t timedPictures = 0;
    uint64_t headers = 0;
    size_t streams = 0;
    int kind = 0;
};

class CCountingListener : public CStreamProbeBase {
public:
    CCountingListener(int program, int streamId) : CStreamProbeBase(program, streamId) {}
    void OnPacket(int64_t, int64_t, int) override { ++counts.packets; }
    void OnPicture(int64_t, const CPictureHeaderSyntax&, int64_t pts) override
    {
        ++counts.pictures;
        counts.timedPictures += pts >= 0;
    }
    void OnSequenceHeader(int64_t, const CSequenceHeaderSyntax&) override { ++counts.headers; }
    void OnGopHeader(int64_t, const CGopHeaderSyntax&) override { ++counts.headers; }
    void OnSequenceExtension(int64_t, const CSequenceExtensionSyntax&) override { ++counts.headers; }
    void OnPictureCodingExtension(int64_t, const CPictureCodingExtensionSyntax&) override { ++counts.headers; }
    Counts counts;
};

// One pass: probe (not timed), then read steps to the end (timed). Its seconds, or -1 when the
// source was not recognised.
double RunOnce(const std::vector<uint8_t>& data, Counts* counts)
{
    CDemuxContainer container;
    if (container.ProbeFormat(std::make_unique<CMemoryByteSource>(data.data(), data.size())) != S_OK)
        return -1;
    CListenersOnEveryOutput<CCountingListener> listeners(container.Router());
    const auto start = std::chrono::steady_clock::now();
    int r = READ_STEP_MORE;
    while (r == READ_STEP_MORE) {
        r = container.ReadStep();
        listeners.Cover();
    }
    *counts = Counts();
    counts->kind = container.GetDemuxKind();
    counts->streams = listeners.Listeners().size();
    for (const auto& l : listeners.Listeners()) {
        counts->packets += l->counts.packets;
        counts->pictures += l->counts.pictures;
        counts->timedPictures += l->counts.timedPictures;
        counts->headers += l->counts.headers;
    }
    const double seconds = SecondsSince(start);
    return r == READ_STEP_END ? seconds : -1;
}

// Start-code prefixes in the buffer, found the way the framework's scanners find them.
size_t CountStartCodes(const std::vector<uint8_t>& data)
{
    size_t n = 0;
    const uint8_t* end = data.data() + data.size();
    for (const uint8_t* p = data.data(); (p = CStartCodeScanner::FindStartCode(p, end)) != nullptr; p += 3)
        ++n;
    return n;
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
    const bool ok = BestOfPasses(passes, [&] { return RunOnce(data, &counts); }, &best);
    if (!ok) {
        fprintf(stderr, "%s: no format recognised\n", argv[1]);
        return 1;
    }
    printf("file %.1f MB, kind %d, %zu streams, %llu packets, %llu pictures (%llu timed), %llu other video headers\n",
           static_cast<double>(data.size()) / 1e6, counts.kind, counts.streams,
           static_cast<unsigned long long>(counts.packets), static_cast<unsigned long long>(counts.pictures),
           static_cast<unsigned long long>(counts.timedPictures), static_cast<unsigned long long>(counts.headers));
    PrintRate("framework", data.size(), best, passes);
    size_t startCodes = 0;
    BestOfPasses(passes, [&] {
        const auto start = std::chrono::steady_clock::now();
        startCodes = CountStartCodes(data);
        return SecondsSince(start);
    }, &best);
    printf("%zu start-code prefixes in the buffer\n", startCodes);
    PrintRate("start-code walk", data.size(), best, passes);
    return 0;
}
