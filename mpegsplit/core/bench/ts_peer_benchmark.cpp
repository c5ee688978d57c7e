// The peer and the limits that the transport-stream figures are read against, on the same bytes
// in memory: libavformat's transport-stream demultiplexer driven through its read loop, once at
// PES level (frame parsers off: whole PES packets, the work our demultiplexer does) and once with
// its frame parsers on; then a read of every 64-bit word of the buffer (what memory can deliver)
// and a walk that reads only each packet's 4-byte header (what touching every packet costs).
//   ts_peer_benchmark FILE [PASSES]
// Only the read loop is timed. Before it, untimed, the peer is set up as a user of it would set
// it up: opened (it reads ahead to find the programs), its streams analysed
// (avformat_find_stream_info, which reads and parses the stream's first seconds), then moved back
// to the first byte, which drops the packets the analysis kept; the loop parses every byte, as
// ours does after its own analysis or probe.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "mpegsplit/core/bench/bench_input.h"

namespace {

// The file in memory as libavformat's input: it copies from here into its own I/O buffer.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size)
{
    MemoryInput* in = static_cast<MemoryInput*>(opaque);
    const size_t n = std::min(static_cast<size_t>(size), in->size - in->position);
    if (n == 0)
        return AVERROR_EOF;
    memcpy(buffer, in->data + in->position, n);
    in->position += n;
    return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence)
{
    MemoryInput* in = static_cast<MemoryInput*>(opaque);
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return static_cast<int64_t>(in->size);
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = static_cast<int64_t>(in->position) + offset;
        break;
    case SEEK_END:
        target = static_cast<int64_t>(in->size) + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > static_cast<int64_t>(in->size))
        return -1;
    in->position = static_cast<size_t>(target);
    return target;
}

struct ReadCounts {
    uint64_t packets = 0;
    uint64_t bytes = 0;
};

// One pass of av_read_frame over the whole buffer; the loop's seconds, or -1 when the
// demultiplexer could not be opened, analysed or moved back to the start.
double LavfPass(const std::vector<uint8_t>& data, bool parsers, ReadCounts* counts)
{
    const int ioSize = 65536;
    MemoryInput input{data.data(), data.size(), 0};
    uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(ioSize));
    AVIOContext* io = ioBuffer ? avio_alloc_context(ioBuffer, ioSize, 0, &input, ReadMemory, nullptr, SeekMemory)
                               : nullptr;
    AVFormatContext* format = avformat_alloc_context();
    AVPacket* packet = av_packet_alloc();
    double seconds = -1;
    if (io && format && packet) {
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (!parsers)
            format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) == 0 &&
            avformat_find_stream_info(format, nullptr) >= 0 &&
            av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
            ReadCounts c;
            const auto start = std::chrono::steady_clock::now();
            while (av_read_frame(format, packet) >= 0) {
                ++c.packets;
                c.bytes += static_cast<uint64_t>(packet->size);
                av_packet_unref(packet);
            }
            seconds = SecondsSince(start);
            *counts = c;
        }
    } else if (ioBuffer && !io) {
        av_free(ioBuffer);
    }
    av_packet_free(&packet);
    avformat_close_input(&format); // frees a context that failed to open as well
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    return seconds;
}

// Every 64-bit word of the buffer read once.
double WordPass(const std::vector<uint8_t>& data, uint64_t* sum)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t words = data.size() / 8;
    const uint8_t* p = data.data();
    uint64_t a = 0;
    for (size_t i = 0; i < words; ++i) {
        uint64_t x;
        memcpy(&x, p + i * 8, 8);
        a += x;
    }
    *sum = a;
    return SecondsSince(start);
}

// Each packet's 4-byte header read, one packet after another, from the first sync byte.
double HeaderPass(const std::vector<uint8_t>& data, uint64_t* sum, uint64_t* packets)
{
    const auto start = std::chrono::steady_clock::now();
    const uint8_t* p = static_cast<const uint8_t*>(memchr(data.data(), 0x47, data.size()));
    const uint8_t* const end = data.data() + data.size();
    uint64_t s = 0, n = 0;
    for (; p && end - p >= 188; p += 188) {
        uint32_t header;
        memcpy(&header, p, 4);
        s += header;
        ++n;
    }
    *sum = s;
    *packets = n;
    return SecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint8_t> data;
    int passes = 0;
    if (!LoadBenchInput(argc, argv, &data, &passes))
        return 2;
    av_log_set_level(AV_LOG_QUIET);

    ReadCounts pes, parsed;
    double best = 0;
    if (!BestOfPasses(passes, [&] { return LavfPass(data, false, &pes); }, &best)) {
        fprintf(stderr, "libavformat cannot open %s as a transport stream\n", argv[1]);
        return 1;
    }
    printf("file %.1f MB, libavformat PES level: %llu packets, %.1f MB\n", static_cast<double>(data.size()) / 1e6,
           static_cast<unsigned long long>(pes.packets), static_cast<double>(pes.bytes) / 1e6);
    PrintRate("libavformat PES level", data.size(), best, passes);

    BestOfPasses(passes, [&] { return LavfPass(data, true, &parsed); }, &best);
    printf("libavformat frame parsers on: %llu packets, %.1f MB\n", static_cast<unsigned long long>(parsed.packets),
           static_cast<double>(parsed.bytes) / 1e6);
    PrintRate("libavformat frame parsers on", data.size(), best, passes);

    uint64_t wordSum = 0;
    BestOfPasses(passes, [&] { return WordPass(data, &wordSum); }, &best);
    printf("word sum %016llx\n", static_cast<unsigned long long>(wordSum));
    PrintRate("read of every 64-bit word", data.size(), best, passes);

    uint64_t headerSum = 0, headers = 0;
    BestOfPasses(passes, [&] { return HeaderPass(data, &headerSum, &headers); }, &best);
    printf("%llu packet headers, sum %llx\n", static_cast<unsigned long long>(headers),
           static_cast<unsigned long long>(headerSum));
    PrintRate("walk of packet headers", data.size(), best, passes);
    return 0;
}
