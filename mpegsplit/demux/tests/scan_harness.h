// What the scan and seek tests share: a container over bytes in memory with the program table of
// its video streams, as the engine builds them when a source connects.
#pragma once

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "mpegsplit/demux/duration_estimate.h"
#include "mpegsplit/demux/scanners.h"
#include "mpegsplit/demux/seek_operation.h"
#include "mpegsplit/demux/tests/demux_harness.h"
#include "mpegsplit/demux/tests/looped_stream.h"

// A source in memory whose reads are counted, as a connection's cost, and whose ranges read
// since the last ForgetRanges are listed.
class CCountingMemorySource : public CMemoryByteSource {
public:
    using CMemoryByteSource::CMemoryByteSource;
    bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) override
    {
        const int64_t first = GetPosition();
        uint32_t n = 0;
        const bool ok = CMemoryByteSource::Read(buffer, maxBytes, &n);
        bytesRead_ += n;
        if (n > 0)
            ranges_.emplace_back(first, first + n);
        if (got)
            *got = n;
        return ok;
    }
    uint64_t BytesRead() const { return bytesRead_; }
    void ForgetRanges() { ranges_.clear(); }
    // The bytes read more than once since ForgetRanges.
    uint64_t BytesReadAgain() const
    {
        std::vector<std::pair<int64_t, int64_t>> r = ranges_;
        std::sort(r.begin(), r.end());
        uint64_t again = 0;
        int64_t end = INT64_MIN;
        for (const auto& range : r) {
            if (range.first < end)
                again += std::min(end, range.second) - range.first;
            end = std::max(end, range.second);
        }
        return again;
    }

private:
    uint64_t bytesRead_ = 0;
    std::vector<std::pair<int64_t, int64_t>> ranges_;
};

// A looped stream as a byte source: its bytes are made as they are read, and counted.
class CLoopedByteSource : public CByteSource {
public:
    explicit CLoopedByteSource(const CLoopedStream* stream) : stream_(stream) {}
    int64_t Length() override { return stream_->Length(); }
    int64_t AvailableLength() override { return stream_->Length(); }
    bool SetPosition(int64_t position) override
    {
        if (position < 0)
            return false;
        position_ = position;
        return true;
    }
    int64_t GetPosition() override { return position_; }
    bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) override
    {
        const uint32_t n = static_cast<uint32_t>(
            stream_->Read(position_, buffer.WritePtr(), std::min<uint32_t>(maxBytes, buffer.FreeSpace())));
        buffer.Commit(n);
        position_ += n;
        bytesRead_ += n;
        if (got)
            *got = n;
        return true;
    }
    uint64_t BytesRead() const { return bytesRead_; }

private:
    const CLoopedStream* stream_;
    int64_t position_ = 0;
    uint64_t bytesRead_ = 0;
};

// The video streams of a source, as the playback parser registers them: every video stream id
// the framework routes, by program.
inline std::vector<StreamKey> VideoStreamsOf(const std::vector<uint8_t>& data)
{
    std::vector<StreamKey> keys;
    for (const auto& s : ReadAll(data).streams)
        if (IsVideoStream(s.first.streamId) && !s.second.pictures.empty())
            keys.push_back(s.first);
    return keys;
}

// A connected source: the container has probed the bytes and the table holds the video streams.
struct ScannedSource {
    explicit ScannedSource(const std::vector<uint8_t>& bytes) : data(bytes), length(static_cast<int64_t>(bytes.size()))
    {
        for (const StreamKey& k : VideoStreamsOf(data))
            table.AddStream(k.program, k.streamId);
        auto source = std::make_unique<CCountingMemorySource>(data.data(), data.size());
        memory = source.get();
        probe = container.ProbeFormat(std::move(source));
    }
    // A long stream made from a short one; its video streams are the base's.
    ScannedSource(const std::vector<uint8_t>& base, const CLoopedStream* stream) : length(stream->Length())
    {
        for (const StreamKey& k : VideoStreamsOf(base))
            table.AddStream(k.program, k.streamId);
        auto source = std::make_unique<CLoopedByteSource>(stream);
        looped = source.get();
        probe = container.ProbeFormat(std::move(source));
    }
    // The start scan, then the end scan and the rate choice as the engine runs them.
    int Connect(bool coarse = true)
    {
        const int scan = CStreamScanner(&container, &table).Run();
        if (scan != 0)
            return scan;
        bitRate = table.SumHeaderBitRates();
        const int end = CDurationScanner(&container, &table, length).ScanFromEnd(coarse);
        if (end != 0)
            return end;
        table.UpdateDisorderFlags();
        estimate = EstimateStreamRates(&table, length, bitRate, !coarse, container.GetDemuxKind());
        bitRate = estimate.bitRate;
        for (const auto& p : table.programs)
            p->UpdateFirstTime();
        return 0;
    }
    // The duration as the engine reports it: the length at the chosen bit rate.
    REFERENCE_TIME Duration() const { return BytesToTime(length, bitRate); }
    SeekEngineValues Engine() const
    {
        SeekEngineValues v;
        v.bitRate = bitRate;
        const CStreamEntry* s = table.GetFirstActiveStream();
        v.frameTime = s ? s->slots.frameTime : 0;
        v.totalLength = length;
        return v;
    }
    uint64_t BytesRead() const { return memory ? memory->BytesRead() : looped->BytesRead(); }

    std::vector<uint8_t> data;
    int64_t length = 0;
    CCountingMemorySource* memory = nullptr;
    CLoopedByteSource* looped = nullptr;
    CDemuxContainer container;
    CProgramTable table;
    HRESULT probe = E_FAIL;
    uint32_t bitRate = 0;
    DurationEstimate estimate;
};
