// Arbitrary bytes through the MPEG parser: every header reader, then the analysis and the
// playback path in pieces, from the start or as after a seek. Each reader and each ProcessBuffer
// call sees exactly the bytes it is given, so a read past them is caught; every delivered byte is
// read at once.
//
// The pieces are offered growing by a small step while the parser consumes nothing, so one input
// can make thousands of calls. They share one buffer, allocated once per input, whose bytes past
// the piece are poisoned: a fresh heap copy per call made the sanitizer's quarantine and size
// classes grow the process to gigabytes within minutes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mpegsplit/core/mpeg_parser.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

volatile uint32_t g_sink;

void Touch(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    g_sink = g_sink + sum;
}

class TouchingOutput : public IParserOutput {
public:
    explicit TouchingOutput(BOOL wholePes) : wholePes_(wholePes) {}
    HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME, BOOL, BOOL, double) override
    {
        if (length <= 0)
            __builtin_trap(); // a delivery is never empty or negative
        Touch(data, static_cast<size_t>(length));
        return S_OK;
    }
    BOOL WantsWholePes() override { return wholePes_; }

private:
    BOOL wholePes_;
};

class Host : public IParserHost {
public:
    Host(BOOL subpictures, BOOL wholePes) : subpictures_(subpictures), wholePes_(wholePes) {}
    HRESULT CreateOutput(const char*, int, BYTE, const StreamDescription& d, IParserOutput** output) override
    {
        if (d.waveLength > sizeof d.wave || d.video.headerLength > SEQUENCE_HEADER_MAX)
            __builtin_trap();
        outputs_.push_back(std::make_unique<TouchingOutput>(wholePes_));
        *output = outputs_.back().get();
        return S_OK;
    }
    void SetVideoDescription(const StreamDescription&) override {}
    void SetSourceKind(ParserSourceKind) override {}
    BOOL ReadSubpictureSetting() override { return subpictures_; }

private:
    BOOL subpictures_;
    BOOL wholePes_;
    std::vector<std::unique_ptr<TouchingOutput>> outputs_;
};

class Source : public IAnalysisSource {
public:
    Source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    HRESULT TotalLength(int64_t* total) override
    {
        *total = static_cast<int64_t>(size_);
        return S_OK;
    }
    HRESULT AvailableLength(int64_t* available) override { return TotalLength(available); }
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override
    {
        const size_t n = std::min(static_cast<size_t>(count), size_ - position_);
        memcpy(buffer, data_ + position_, n);
        position_ += n;
        *read = static_cast<LONG>(n);
        return n == static_cast<size_t>(count) ? S_OK : S_FALSE;
    }
    void Wait(int) override {}

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A heap copy of exactly n bytes.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t n)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
    if (n)
        memcpy(copy.get(), data, n);
    return copy;
}

void HeaderReaders(const uint8_t* data, size_t size)
{
    const auto copy = Exact(data, size);
    const uint8_t* p = copy.get();
    PesPacketInfo pes;
    ParsePesPacket(p, size, &pes);
    SystemHeaderStreams streams;
    ParseSystemHeader(p, size, &streams);
    PackHeaderLength(p, size);
    SequenceHeaderInfo sequence;
    ParseSequenceHeader(p, size, &sequence);
    ReadVideoSequence(p, size, &sequence);
    Mpeg1WaveFormatRecord mpeg;
    ParseMpegAudioHeader(p, size, &mpeg);
    Ac3WaveFormatRecord ac3;
    ParseAc3Header(p, size, &ac3);
    IsSubpicturePayload(p, size);
    WaveFormatRecord lpcm;
    ReadLpcmFormat(p, size, &lpcm);
    int packetSize = 0;
    ProbeTransportStream(p, size, &packetSize);
    const uint8_t* cursor = p;
    size_t remaining = size;
    FindStartCodePrefix(cursor, remaining);
    if (size >= 5) {
        int64_t pts;
        ReadPts(p, &pts);
    }
    KeyFrameStart key;
    if (FindKeyFrameStart(p, size, &key) && (key.offset >= size || key.periods < -1))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const size_t piece = 1 + static_cast<size_t>(data[1]) * 97;
    data += 2;
    size -= 2;
    HeaderReaders(data, size);

    Host host(flags & 1, flags & 2);
    CPlainParserEngine engine;
    CMpegStreamParser parser(&host, &engine);
    Source source(data, size);
    if (FAILED(parser.AnalyseStream(&source)))
        return 0;
    if (flags & 2)
        parser.Restart();
    if (flags & 8)
        parser.SeekReset(); // video resumes at a key frame
    size_t consumed = 0;
    size_t offered = 0;
    bool discontinuity = flags & 4;
    // Each piece is copied to the start of the buffer (a read before it meets the heap's own
    // red zone) and the rest of the buffer is poisoned while the parser runs.
    const auto buffer = Exact(data, size);
    while (consumed < size) {
        offered = std::min(size, std::max(offered, consumed) + piece);
        const size_t n = offered - consumed;
        memmove(buffer.get(), data + consumed, n);
        ASAN_POISON_MEMORY_REGION(buffer.get() + n, size - n);
        LONG used = -1;
        parser.ProcessBuffer(buffer.get(), static_cast<LONG>(n), &used, discontinuity, static_cast<LONG>(flags >> 3),
                             static_cast<int64_t>(consumed));
        ASAN_UNPOISON_MEMORY_REGION(buffer.get() + n, size - n);
        if (used < 0 || static_cast<size_t>(used) > n)
            __builtin_trap();
        discontinuity = false;
        consumed += static_cast<size_t>(used);
        if (used == 0 && offered == size)
            break;
    }
    return 0;
}
