// Helpers of the reader adapter tests: a positional source in memory that logs its reads and
// can fail, and a splitter of PES packets laid end to end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mpegsplit/core/payload_reader.h"

namespace readertest {

using Bytes = std::vector<uint8_t>;

constexpr HRESULT SOURCE_BROKEN = static_cast<HRESULT>(0x80070015L);
// A reader that never stops would read far more often than this.
constexpr size_t READ_GUARD = 10000;

struct SourceLog {
    std::vector<int64_t> positions;
    std::vector<LONG> lengths;
};

// Bytes in memory read at any position; can fail at one read. Every read is logged.
class MemoryPositionalSource : public IPositionalSource {
public:
    MemoryPositionalSource(Bytes data, SourceLog* log, size_t failAt = 0, HRESULT failure = SOURCE_BROKEN)
        : data_(std::move(data)), log_(log), failAt_(failAt), failure_(failure)
    {
    }
    HRESULT Read(int64_t position, LONG length, BYTE* buffer, LONG* read) override
    {
        *read = 0;
        log_->positions.push_back(position);
        log_->lengths.push_back(length);
        if (log_->positions.size() == failAt_ || log_->positions.size() > READ_GUARD)
            return failure_;
        if (position < 0 || length < 0)
            return E_INVALIDARG;
        const size_t at = std::min(static_cast<size_t>(position), data_.size());
        const size_t n = std::min(static_cast<size_t>(length), data_.size() - at);
        std::copy(data_.begin() + static_cast<long>(at), data_.begin() + static_cast<long>(at + n), buffer);
        *read = static_cast<LONG>(n);
        return n == static_cast<size_t>(length) ? S_OK : S_FALSE;
    }

private:
    Bytes data_;
    SourceLog* log_;
    size_t failAt_;
    HRESULT failure_;
};

inline std::unique_ptr<IPositionalSource> SourceOf(const Bytes& data, SourceLog* log, size_t failAt = 0)
{
    return std::make_unique<MemoryPositionalSource>(data, log, failAt);
}

// Reads into a heap buffer of exactly length bytes, so that a write past it is caught; bytes
// the reader leaves alone read 0xEE.
struct ReadResult {
    HRESULT hr;
    Bytes bytes;
};

inline ReadResult ReadAll(CPlainReader& reader, int64_t position, LONG length)
{
    std::unique_ptr<BYTE[]> buffer(new BYTE[static_cast<size_t>(length) + (length == 0)]);
    std::fill(buffer.get(), buffer.get() + length, 0xEE);
    ReadResult r{reader.Read(position, length, buffer.get()), {}};
    r.bytes.assign(buffer.get(), buffer.get() + length);
    return r;
}

inline bool IsPesStart(const Bytes& b, size_t i) { return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0xBC; }

// Splits whole PES packets laid end to end into each stream id's payload; false when the bytes
// are not such packets. A packet of unknown length runs to the next packet start.
inline bool SplitPes(const Bytes& b, std::map<int, Bytes>* payload)
{
    size_t i = 0;
    while (i < b.size()) {
        if (!IsPesStart(b, i) || i + 9 > b.size())
            return false;
        const size_t length = static_cast<size_t>(b[i + 4] << 8 | b[i + 5]);
        const size_t header = 9 + static_cast<size_t>(b[i + 8]);
        size_t end = i + 6 + length;
        if (length == 0)
            for (end = i + header; end < b.size() && !IsPesStart(b, end); ++end) {
            }
        if (end > b.size() || i + header > end)
            return false;
        Bytes& sink = (*payload)[b[i + 3]];
        sink.insert(sink.end(), b.begin() + static_cast<long>(i + header), b.begin() + static_cast<long>(end));
        i = end;
    }
    return true;
}

} // namespace readertest
