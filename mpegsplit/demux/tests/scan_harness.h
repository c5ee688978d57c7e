// What the scan and seek tests share: a container over bytes in memory with the program table of
// its video streams, as the engine builds them when a source connects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mpegsplit/demux/duration_estimate.h"
#include "mpegsplit/demux/scanners.h"
#include "mpegsplit/demux/seek_operation.h"
#include "mpegsplit/demux/tests/demux_harness.h"

// A source whose reads are counted, as the connection's cost.
class CCountingSource : public CMemoryByteSource {
public:
    CCountingSource(const uint8_t* data, size_t size, int64_t* bytesRead)
        : CMemoryByteSource(data, size), bytesRead_(bytesRead)
    {
    }
    bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) override
    {
        uint32_t n = 0;
        const bool ok = CMemoryByteSource::Read(buffer, maxBytes, &n);
        *bytesRead_ += n;
        if (got)
            *got = n;
        return ok;
    }

private:
    int64_t* bytesRead_;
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
    explicit ScannedSource(const std::vector<uint8_t>& bytes) : data(bytes)
    {
        for (const StreamKey& k : VideoStreamsOf(data))
            table.AddStream(k.program, k.streamId);
        probe = container.ProbeFormat(std::make_unique<CCountingSource>(data.data(), data.size(), &bytesRead));
    }
    // The start scan, then the end scan and the rate choice as the engine runs them.
    int Connect(bool coarse = true)
    {
        const int scan = CStreamScanner(&container, &table).Run();
        if (scan != 0)
            return scan;
        bitRate = table.SumHeaderBitRates();
        const int end = CDurationScanner(&container, &table, static_cast<int64_t>(data.size())).ScanFromEnd(coarse);
        if (end != 0)
            return end;
        table.UpdateDisorderFlags();
        estimate = EstimateStreamRates(&table, static_cast<int64_t>(data.size()), bitRate, !coarse, container.GetDemuxKind());
        bitRate = estimate.bitRate;
        for (const auto& p : table.programs)
            p->UpdateFirstTime();
        return 0;
    }
    // The duration as the engine reports it: the length at the chosen bit rate.
    REFERENCE_TIME Duration() const { return BytesToTime(static_cast<int64_t>(data.size()), bitRate); }
    SeekEngineValues Engine() const
    {
        SeekEngineValues v;
        v.bitRate = bitRate;
        const CStreamEntry* s = table.GetFirstActiveStream();
        v.frameTime = s ? s->slots.frameTime : 0;
        v.totalLength = static_cast<int64_t>(data.size());
        return v;
    }

    std::vector<uint8_t> data;
    int64_t bytesRead = 0;
    CDemuxContainer container;
    CProgramTable table;
    HRESULT probe = E_FAIL;
    uint32_t bitRate = 0;
    DurationEstimate estimate;
};
