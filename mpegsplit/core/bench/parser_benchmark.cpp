// Runs the parser's playback path over a transport-stream file in memory, in 64 KB steps that
// honour what the parser consumed, with outputs that only count, and prints the rate.
//   parser_benchmark FILE [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mpegsplit/core/bench/analysis_source.h"
#include "mpegsplit/core/bench/bench_input.h"
#include "mpegsplit/core/mpeg_parser.h"

namespace {

// Totals summed over every output a host creates, since all of its outputs write into the same
// one.
struct Counts {
    uint64_t deliveries = 0;
    uint64_t bytes = 0;
};

class CountingOutput : public IParserOutput {
public:
    explicit CountingOutput(Counts* counts) : counts_(counts) {}
    // Counts the call and its length and drops the bytes, so the timing holds the parser's own
    // work and little else.
    HRESULT Deliver(const BYTE*, LONG length, REFERENCE_TIME, BOOL, BOOL, double) override
    {
        ++counts_->deliveries;
        counts_->bytes += static_cast<uint64_t>(length);
        return S_OK;
    }
    BOOL WantsWholePes() override { return FALSE; }

private:
    Counts* counts_;
};

class CountingHost : public IParserHost {
public:
    // Each stream gets its own output, owned by the host; the unique_ptr keeps each object at a
    // fixed address as the vector grows, so the pointer handed to the parser stays valid.
    HRESULT CreateOutput(const char*, int, BYTE, const StreamDescription&, IParserOutput** output) override
    {
        outputs.push_back(std::make_unique<CountingOutput>(&counts));
        *output = outputs.back().get();
        return S_OK;
    }
    void SetVideoDescription(const StreamDescription&) override {}
    void SetSourceKind(ParserSourceKind) override {}
    BOOL ReadSubpictureSetting() override { return FALSE; }

    Counts counts;
    std::vector<std::unique_ptr<CountingOutput>> outputs;
};

// Analysis once, then the timed playback path.
bool RunOnce(const std::vector<uint8_t>& data, Counts* counts, double* seconds)
{
    // Declared before the parser, so host and engine are destroyed after it.
    CountingHost host;
    CPlainParserEngine engine;
    CMpegStreamParser parser(&host, &engine);
    CMemoryAnalysisSource source(data);
    // The analysis reads the whole source from the start and is not timed.
    if (FAILED(parser.AnalyseStream(&source)))
        return false;
    const auto start = std::chrono::steady_clock::now();
    const size_t step = 65536;
    size_t consumed = 0;
    size_t offered = 0;
    while (consumed < data.size()) {
        // The window grows from whatever is still unconsumed: with 60000 bytes used of the first
        // 65536, the next call starts at 60000 and ends at 131072. If nothing is used, the same
        // start is offered 64 KB more.
        offered = std::min(data.size(), std::max(offered, consumed) + step);
        LONG used = 0;
        parser.ProcessBuffer(data.data() + consumed, static_cast<LONG>(offered - consumed), &used, FALSE, 0,
                             static_cast<int64_t>(consumed));
        consumed += static_cast<size_t>(used);
        // The parser taking nothing of everything left ends the loop rather than spinning on it.
        if (used == 0 && offered == data.size())
            break;
    }
    *seconds = SecondsSince(start);
    *counts = host.counts;
    return true;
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
    // Each pass overwrites counts, so the last pass's counts are printed; a failed analysis
    // answers -1 and stops the passes.
    const bool accepted = BestOfPasses(passes, [&] {
        double seconds = 0;
        return RunOnce(data, &counts, &seconds) ? seconds : -1.0;
    }, &best);
    if (!accepted) {
        fprintf(stderr, "%s is not a stream the parser accepts\n", argv[1]);
        return 1;
    }
    printf("file %.1f MB, %llu deliveries, %.1f MB delivered\n", static_cast<double>(data.size()) / 1e6,
           static_cast<unsigned long long>(counts.deliveries), static_cast<double>(counts.bytes) / 1e6);
    PrintRate("parser", data.size(), best, passes);
    return 0;
}
