// What opening a stream and seeking in it cost, for copies of a stream of several lengths held in
// memory, beside libavformat in-process on the same bytes:
//   seek_benchmark STREAM [TARGETS [CONNECTIONS [SIZE...]]]
// Each copy is STREAM (a transport stream, a DVD-style program stream: .vob, or bare video: .m2v,
// .m1v) played again and again with its clocks and continuity counters moved on (bare video: its
// GOP time codes; the seek tests' looped stream), cut at SIZE bytes (a number with K, M or G for
// binary units; 10M and 1G unless given) and made once into memory before anything is timed. Beside the times it prints the bytes a connection and a seek
// read, the rate the stream's sequence headers declare and the one the connection chose, and the
// seeks that fell back to the byte rate. Each timed operation runs after a walk of a buffer larger than the
// processor's caches, so what it reads of the stream comes from memory as a large file's would.
// Connections (15 unless given) are made afresh, the two sides in turn; seeks go to TARGETS random
// times (101 unless given), the same for both; each figure is the median and the worst of these.
// One connection and seek of each side before any of this is not timed.
//
// Ours is the portable layer the splitter's engine drives when a source connects and seeks; the
// engine itself is COM code around it:
//   head analysis  the parser's analysis of the head (CMpegStreamParser::AnalyseStream), which
//                  finds the streams the engine's program table is made of;
//   scans          the container's format probe, the start scan (first time stamps, header bit
//                  rates), the end scan from the tail (last time stamps) and the rate choice that
//                  gives the duration: what CSplitterEngine::ConnectSource runs;
//   seek           a seek in time-stamp mode as CSplitterEngine::SeekExact runs it: the seek states
//                  reset, CSeekOperation::SeekByIndex with its probe reads, the earliest start
//                  byte of the video streams.
// libavformat: avformat_open_input (probing the format) and avformat_find_stream_info, with its
// duration, over a custom AVIOContext; a seek is av_seek_frame on the video stream to the same
// target (AVSEEK_FLAG_BACKWARD) and av_read_frame up to the first video key frame. Both keep what
// earlier seeks taught them (our time index, its index entries): the targets come in one order.
// The limit: the bytes our connection and each of our seeks read, copied again from the same
// positions in the same pieces with nothing looked at.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "mpegsplit/core/bench/analysis_source.h"
#include "mpegsplit/core/bench/bench_input.h"
#include "mpegsplit/core/media_time.h"
#include "mpegsplit/core/mpeg_parser.h"
#include "mpegsplit/demux/duration_estimate.h"
#include "mpegsplit/demux/scanners.h"
#include "mpegsplit/demux/seek_operation.h"
#include "mpegsplit/demux/tests/looped_stream.h"

namespace {

const int64_t UNITS = 10000000; // 100 ns units per second

// Where a read started and how many bytes it brought.
struct Read {
    int64_t position;
    uint32_t length;
};

// What an operation read: its reads in order and how often the reader moved elsewhere.
struct ReadLog {
    std::vector<Read> reads;
    uint64_t bytes = 0;
    int moves = 0;
    int64_t next = 0;

    void Clear()
    {
        reads.clear();
        bytes = 0;
        moves = 0;
    }
    void Add(int64_t position, uint32_t length)
    {
        if (position != next)
            ++moves;
        reads.push_back({position, length});
        bytes += length;
        next = position + length;
    }
};

// The stream in memory as our container's source, its reads logged.
class CLoggingSource : public CMemoryByteSource {
public:
    CLoggingSource(const std::vector<uint8_t>& data, ReadLog* log) : CMemoryByteSource(data.data(), data.size()), log_(log)
    {
    }
    bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) override
    {
        const int64_t position = GetPosition();
        uint32_t n = 0;
        const bool ok = CMemoryByteSource::Read(buffer, maxBytes, &n);
        log_->Add(position, n);
        if (got)
            *got = n;
        return ok;
    }

private:
    ReadLog* log_;
};

// The parser's analysis source, its reads logged.
class CAnalysisMemory : public CMemoryAnalysisSource {
public:
    CAnalysisMemory(const std::vector<uint8_t>& data, ReadLog* log) : CMemoryAnalysisSource(data), log_(log) {}
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override
    {
        const int64_t position = static_cast<int64_t>(Position());
        const HRESULT hr = CMemoryAnalysisSource::Read(buffer, count, read);
        log_->Add(position, static_cast<uint32_t>(*read));
        return hr;
    }

private:
    ReadLog* log_;
};

class CIgnoringOutput : public IParserOutput {
public:
    HRESULT Deliver(const BYTE*, LONG, REFERENCE_TIME, BOOL, BOOL, double) override { return S_OK; }
    BOOL WantsWholePes() override { return FALSE; }
};

// The streams the analysis finds, as the filter hands them to the engine's program table.
class CStreamListHost : public IParserHost {
public:
    HRESULT CreateOutput(const char*, int program, BYTE streamId, const StreamDescription&,
                         IParserOutput** output) override
    {
        streams.push_back({program, streamId});
        *output = &output_;
        return S_OK;
    }
    void SetVideoDescription(const StreamDescription&) override {}
    void SetSourceKind(ParserSourceKind) override {}
    BOOL ReadSubpictureSetting() override { return FALSE; }

    struct Stream {
        int program;
        int streamId;
    };
    std::vector<Stream> streams;

private:
    CIgnoringOutput output_;
};

// Writes every cache line of a buffer larger than the processor's caches (the largest last-level
// caches hold 96 MB), so that the next operation finds none of the stream's bytes there.
void EvictCaches()
{
    static std::vector<uint8_t> sweep(256u << 20);
    for (size_t i = 0; i < sweep.size(); i += 64)
        sweep[i]++;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The reads of a log copied again from the same bytes; their seconds.
double ReplayReads(const std::vector<uint8_t>& data, const ReadLog& log, std::vector<uint8_t>* scratch,
                   uint64_t* sum)
{
    uint32_t most = 0;
    for (const Read& r : log.reads)
        most = std::max(most, r.length);
    if (scratch->size() < most)
        scratch->resize(most);
    EvictCaches();
    const auto start = std::chrono::steady_clock::now();
    for (const Read& r : log.reads) {
        memcpy(scratch->data(), data.data() + r.position, r.length);
        *sum += (*scratch)[r.length ? r.length - 1 : 0];
    }
    return SecondsSince(start);
}

// Our side of one stream: the connection's state, kept for the seeks.
struct Ours {
    ReadLog log;
    CDemuxContainer container;
    CProgramTable table;
    uint32_t bitRate = 0;
    uint32_t frameTime = 0;
    REFERENCE_TIME duration = 0;
    uint32_t declaredRate = 0; // the video streams' sequence headers' rates added up
    double analysisSeconds = 0;
    double scanSeconds = 0;
    uint64_t analysisBytes = 0;
    int analysisReads = 0;
    size_t streams = 0;
};

bool ConnectOurs(const std::vector<uint8_t>& data, Ours* o)
{
    const int64_t length = static_cast<int64_t>(data.size());
    o->log.reads.reserve(4096);
    EvictCaches();
    auto start = std::chrono::steady_clock::now();
    CStreamListHost host;
    CPlainParserEngine engine;
    CMpegStreamParser parser(&host, &engine);
    CAnalysisMemory head(data, &o->log);
    if (FAILED(parser.AnalyseStream(&head)))
        return false;
    for (const auto& s : host.streams)
        if (FAILED(o->table.AddStream(s.program, s.streamId)))
            return false;
    o->analysisSeconds = SecondsSince(start);
    o->analysisBytes = o->log.bytes;
    o->analysisReads = static_cast<int>(o->log.reads.size());
    o->streams = host.streams.size();

    start = std::chrono::steady_clock::now();
    if (FAILED(o->container.ProbeFormat(std::make_unique<CLoggingSource>(data, &o->log))))
        return false;
    if (CStreamScanner(&o->container, &o->table).Run() != 0)
        return false;
    o->bitRate = o->table.SumHeaderBitRates();
    o->declaredRate = o->bitRate;
    if (CDurationScanner(&o->container, &o->table, length).ScanFromEnd(true) != 0)
        return false;
    o->table.UpdateDisorderFlags();
    const DurationEstimate estimate =
        EstimateStreamRates(&o->table, length, o->bitRate, false, o->container.GetDemuxKind());
    o->bitRate = estimate.bitRate;
    for (const auto& p : o->table.programs)
        p->UpdateFirstTime();
    const CStreamEntry* first = o->table.GetFirstActiveStream();
    o->frameTime = first ? first->slots.frameTime : 0;
    o->duration = BytesToTime(length, o->bitRate);
    o->scanSeconds = SecondsSince(start);
    return o->bitRate != 0 && o->frameTime != 0;
}

// One seek of ours; false when it found no start. fellBack := it went by the byte rate.
bool SeekOurs(Ours* o, int64_t length, REFERENCE_TIME t, double* seconds, int* probes, bool* fellBack = nullptr)
{
    SeekEngineValues engine;
    engine.bitRate = o->bitRate;
    engine.frameTime = o->frameTime;
    engine.totalLength = length;
    o->log.Clear();
    EvictCaches();
    const auto start = std::chrono::steady_clock::now();
    o->table.ResetSeekStates();
    CSeekOperation operation(&o->container, &o->table, engine);
    int byteRate = 0;
    const HRESULT hr = operation.SeekByIndex(t, t / engine.frameTime, &byteRate, false);
    int64_t position = -1;
    o->table.GetEarliestStart(&position);
    *seconds = SecondsSince(start);
    *probes = operation.Counters().repositions;
    if (fellBack)
        *fellBack = byteRate != 0;
    return SUCCEEDED(hr) && position >= 0;
}

// libavformat's input: the same bytes, copied into its I/O buffer, every read and move logged.
struct PeerInput {
    const std::vector<uint8_t>* data;
    int64_t position = 0;
    ReadLog log;
};

int PeerRead(void* opaque, uint8_t* buffer, int size)
{
    PeerInput* in = static_cast<PeerInput*>(opaque);
    const int64_t total = static_cast<int64_t>(in->data->size());
    const int64_t n = std::min<int64_t>(size, total - in->position);
    if (n <= 0)
        return AVERROR_EOF;
    memcpy(buffer, in->data->data() + in->position, static_cast<size_t>(n));
    in->log.Add(in->position, static_cast<uint32_t>(n));
    in->position += n;
    return static_cast<int>(n);
}

int64_t PeerSeek(void* opaque, int64_t offset, int whence)
{
    PeerInput* in = static_cast<PeerInput*>(opaque);
    const int64_t total = static_cast<int64_t>(in->data->size());
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return total;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = in->position + offset;
        break;
    case SEEK_END:
        target = total + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > total)
        return -1;
    in->position = target;
    return target;
}

struct Peer {
    PeerInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    int video = -1;
    double seconds = 0;
    REFERENCE_TIME duration = 0;

    ~Peer()
    {
        av_packet_free(&packet);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

bool ConnectPeer(const std::vector<uint8_t>& data, Peer* p)
{
    const int ioSize = 65536;
    p->input.data = &data;
    p->input.log.reads.reserve(4096);
    p->packet = av_packet_alloc();
    if (!p->packet)
        return false;
    EvictCaches();
    const auto start = std::chrono::steady_clock::now();
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(ioSize));
    p->io = buffer ? avio_alloc_context(buffer, ioSize, 0, &p->input, PeerRead, nullptr, PeerSeek) : nullptr;
    if (!p->io) {
        av_free(buffer);
        return false;
    }
    p->format = avformat_alloc_context();
    if (!p->format)
        return false;
    p->format->pb = p->io;
    p->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&p->format, nullptr, nullptr, nullptr) != 0)
        return false;
    if (avformat_find_stream_info(p->format, nullptr) < 0)
        return false;
    p->seconds = SecondsSince(start);
    p->video = av_find_best_stream(p->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    p->duration = p->format->duration == AV_NOPTS_VALUE ? 0 : p->format->duration * (UNITS / AV_TIME_BASE);
    return p->video >= 0;
}

// One seek of libavformat; false when it found no key frame. landed := the key frame's time less
// the target, in 100 ns units.
bool SeekPeer(Peer* p, REFERENCE_TIME t, double* seconds, REFERENCE_TIME* landed)
{
    AVStream* stream = p->format->streams[p->video];
    const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t target = origin + av_rescale_q(t, AVRational{1, static_cast<int>(UNITS)}, stream->time_base);
    p->input.log.Clear();
    p->input.log.next = p->input.position;
    EvictCaches();
    const auto start = std::chrono::steady_clock::now();
    bool found = false;
    int64_t pts = AV_NOPTS_VALUE;
    if (av_seek_frame(p->format, p->video, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        while (!found && av_read_frame(p->format, p->packet) >= 0) {
            if (p->packet->stream_index == p->video && (p->packet->flags & AV_PKT_FLAG_KEY)) {
                found = true;
                pts = p->packet->pts;
            }
            av_packet_unref(p->packet);
        }
    }
    *seconds = SecondsSince(start);
    if (!found || pts == AV_NOPTS_VALUE)
        return false;
    *landed = av_rescale_q(pts - target, stream->time_base, AVRational{1, static_cast<int>(UNITS)});
    return true;
}

struct Spread {
    double median;
    double worst;
};

template <typename T> Spread SpreadOf(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
    return {median, double(v.back())};
}

void PrintConnect(const char* what, const std::vector<double>& seconds, uint64_t bytes, size_t reads, int moves)
{
    const Spread t = SpreadOf(seconds);
    printf("  %-46s %9.3f / %9.3f ms %10llu bytes %3zu reads %3d moves\n", what, t.median * 1e3, t.worst * 1e3,
           static_cast<unsigned long long>(bytes), reads, moves);
}

void PrintSeeks(const char* what, const std::vector<double>& seconds, const std::vector<uint64_t>& bytes,
                const std::vector<int>& reads, const std::vector<int>& moves)
{
    const Spread t = SpreadOf(seconds), b = SpreadOf(bytes), r = SpreadOf(reads), m = SpreadOf(moves);
    printf("  %-46s %9.3f / %9.3f ms %10.0f / %10.0f bytes %5.0f / %5.0f reads %4.0f / %4.0f moves\n", what,
           t.median * 1e3, t.worst * 1e3, b.median, b.worst, r.median, r.worst, m.median, m.worst);
}

std::vector<uint8_t> LoopedBytes(const std::vector<uint8_t>& base, int64_t size, CLoopedStream::Format format)
{
    const CLoopedStream stream(base, size, format);
    std::vector<uint8_t> data(static_cast<size_t>(stream.Length()));
    stream.Read(0, data.data(), data.size());
    return data;
}

// A connection and a seek of each side, not timed, so that neither side's first figure carries
// what a process pays once (tables built on first use, symbols bound, code paged in).
void WarmUp(const std::vector<uint8_t>& data)
{
    Ours ours;
    double seconds = 0;
    int probes = 0;
    if (ConnectOurs(data, &ours))
        SeekOurs(&ours, static_cast<int64_t>(data.size()), ours.duration / 2, &seconds, &probes);
    Peer peer;
    REFERENCE_TIME landed = 0;
    if (ConnectPeer(data, &peer))
        SeekPeer(&peer, peer.duration / 2, &seconds, &landed);
}

// Both sides over one stream; false when either could not open it.
bool Measure(const std::vector<uint8_t>& data, int targets, int connects)
{
    const int64_t length = static_cast<int64_t>(data.size());
    printf("\n%lld bytes (%.1f MB), in memory\n", static_cast<long long>(length), static_cast<double>(length) / 1e6);

    // Fresh connections of both sides in turn; the last of each stays for the seeks.
    std::unique_ptr<Ours> connected;
    std::unique_ptr<Peer> peerConnected;
    std::vector<double> analysis, scans, total, peerSeconds, limitSeconds;
    std::vector<uint8_t> scratch;
    uint64_t sum = 0;
    for (int i = 0; i < connects; ++i) {
        auto ours = std::make_unique<Ours>();
        if (!ConnectOurs(data, ours.get())) {
            fprintf(stderr, "our connection failed\n");
            return false;
        }
        analysis.push_back(ours->analysisSeconds);
        scans.push_back(ours->scanSeconds);
        total.push_back(ours->analysisSeconds + ours->scanSeconds);
        limitSeconds.push_back(ReplayReads(data, ours->log, &scratch, &sum));
        connected = std::move(ours);
        peerConnected.reset(); // one peer at a time holds its buffers
        auto peer = std::make_unique<Peer>();
        if (!ConnectPeer(data, peer.get())) {
            fprintf(stderr, "libavformat could not open the stream\n");
            return false;
        }
        peerSeconds.push_back(peer->seconds);
        peerConnected = std::move(peer);
    }
    Ours& ours = *connected;
    Peer& peer = *peerConnected;
    const ReadLog& connectLog = ours.log;
    const size_t analysisReads = static_cast<size_t>(ours.analysisReads);

    printf(" connect, %d fresh connections of each side     median / worst ms             read\n", connects);
    PrintConnect("ours: head analysis (parser)", analysis, ours.analysisBytes, analysisReads, 0);
    PrintConnect("ours: probe, start and end scans, rates", scans, connectLog.bytes - ours.analysisBytes,
                 connectLog.reads.size() - analysisReads, connectLog.moves);
    PrintConnect("ours: connect in all", total, connectLog.bytes, connectLog.reads.size(), connectLog.moves);
    PrintConnect("libavformat: open_input + find_stream_info", peerSeconds, peer.input.log.bytes,
                 peer.input.log.reads.size(), peer.input.log.moves);
    PrintConnect("limit: our connection's reads alone", limitSeconds, connectLog.bytes, connectLog.reads.size(),
                 connectLog.moves);
    size_t videoStreams = 0;
    ours.table.ForEachVideoStream([&](CStreamEntry&) { ++videoStreams; });
    printf("  duration: ours %.3f s, libavformat %.3f s; %zu streams found, %zu of them video\n",
           static_cast<double>(ours.duration) / UNITS, static_cast<double>(peer.duration) / UNITS, ours.streams,
           videoStreams);
    printf("  rate: the sequence headers declare %u bit/s, the connection chose %u bit/s\n", ours.declaredRate,
           ours.bitRate);

    // The same random targets for both, a second short of the shorter duration at most (of ours
    // where libavformat gives none, as for bare video).
    std::mt19937 random(17);
    const REFERENCE_TIME last = (peer.duration > 0 ? std::min(ours.duration, peer.duration) : ours.duration) - UNITS;
    std::vector<REFERENCE_TIME> points(static_cast<size_t>(targets));
    for (REFERENCE_TIME& t : points)
        t = std::uniform_int_distribution<REFERENCE_TIME>(0, std::max<REFERENCE_TIME>(last, 0))(random);

    std::vector<double> oursSeconds, peerSeekSeconds, seekLimit;
    std::vector<uint64_t> oursBytes, peerBytes;
    std::vector<int> oursReads, peerReads, oursMoves, peerMoves, oursProbes;
    std::vector<REFERENCE_TIME> peerLanded;
    int before = 0, failed = 0, peerFailed = 0, fallbacks = 0;
    for (REFERENCE_TIME t : points) {
        double seconds = 0;
        int probes = 0;
        bool fellBack = false;
        if (!SeekOurs(&ours, length, t, &seconds, &probes, &fellBack))
            ++failed;
        fallbacks += fellBack;
        oursSeconds.push_back(seconds);
        oursBytes.push_back(ours.log.bytes);
        oursReads.push_back(static_cast<int>(ours.log.reads.size()));
        oursMoves.push_back(ours.log.moves);
        oursProbes.push_back(probes);
        seekLimit.push_back(ReplayReads(data, ours.log, &scratch, &sum));

        REFERENCE_TIME landed = 0;
        if (SeekPeer(&peer, t, &seconds, &landed)) {
            before += landed <= 0;
            peerLanded.push_back(landed < 0 ? -landed : landed);
        } else {
            ++peerFailed;
        }
        peerSeekSeconds.push_back(seconds);
        peerBytes.push_back(peer.input.log.bytes);
        peerReads.push_back(static_cast<int>(peer.input.log.reads.size()));
        peerMoves.push_back(peer.input.log.moves);
    }
    printf(" seek, %d random targets                        median / worst       median / worst\n", targets);
    PrintSeeks("ours: seek operation", oursSeconds, oursBytes, oursReads, oursMoves);
    PrintSeeks("libavformat: av_seek_frame + read to key frame", peerSeekSeconds, peerBytes, peerReads, peerMoves);
    const Spread probes = SpreadOf(oursProbes);
    printf("  %-46s %9.3f / %9.3f ms\n", "limit: our seeks' reads alone", SpreadOf(seekLimit).median * 1e3,
           SpreadOf(seekLimit).worst * 1e3);
    printf("  ours: %.0f / %.0f probe reads (repositions of the container) per seek; %d of %d seeks fell back to "
           "the byte rate\n",
           probes.median, probes.worst, fallbacks, targets);
    if (!peerLanded.empty()) {
        const Spread off = SpreadOf(peerLanded);
        printf("  libavformat: its key frame %.3f / %.3f s from the target, at or before it %d times of %zu\n",
               off.median / UNITS, off.worst / UNITS, before, peerLanded.size());
    }
    if (failed)
        printf("  our seeks that placed no stream: %d\n", failed);
    if (peerFailed)
        printf("  libavformat's seeks that found no key frame: %d\n", peerFailed);
    printf("  (checksum %llx)\n", static_cast<unsigned long long>(sum & 0xFFFF));
    return failed == 0;
}

// A size in bytes: digits with an optional K, M or G (binary units); 0 when it is none.
int64_t ParseSize(const char* text)
{
    char* end = nullptr;
    const long long n = strtoll(text, &end, 10);
    if (end == text || n <= 0)
        return 0;
    const int shift = *end == 'K' ? 10 : *end == 'M' ? 20 : *end == 'G' ? 30 : 0;
    return (shift == 0 && *end != '\0') ? 0 : int64_t(n) << shift;
}

CLoopedStream::Format FormatOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    if (ext == ".vob")
        return CLoopedStream::PROGRAM;
    return ext == ".m2v" || ext == ".m1v" ? CLoopedStream::ELEMENTARY : CLoopedStream::TRANSPORT;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s STREAM [TARGETS [CONNECTIONS [SIZE...]]]\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> base = ReadFile(argv[1]);
    if (base.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int targets = argc > 2 ? std::max(1, atoi(argv[2])) : 101;
    const int connects = argc > 3 ? std::max(1, atoi(argv[3])) : 15;
    std::vector<int64_t> sizes;
    for (int i = 4; i < argc; i++) {
        const int64_t size = ParseSize(argv[i]);
        if (size == 0) {
            fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    if (sizes.empty())
        sizes = {10LL << 20, 1LL << 30};
    const CLoopedStream::Format format = FormatOf(argv[1]);
    av_log_set_level(AV_LOG_QUIET);
    printf("connect and seek over %s looped in memory, one process on one core\n", argv[1]);
    bool ok = true;
    for (size_t i = 0; i < sizes.size(); i++) {
        const std::vector<uint8_t> data = LoopedBytes(base, sizes[i], format);
        if (i == 0)
            WarmUp(data);
        ok = Measure(data, targets, connects) && ok;
    }
    return ok ? 0 : 1;
}
