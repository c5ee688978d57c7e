// The stream in memory as the parser's analysis source, read from the start as the filter's reader
// over the upstream pin reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mpegsplit/core/mpeg_parser.h"

class CMemoryAnalysisSource : public IAnalysisSource {
public:
    explicit CMemoryAnalysisSource(const std::vector<uint8_t>& data) : data_(data) {}
    HRESULT TotalLength(int64_t* total) override
    {
        *total = static_cast<int64_t>(data_.size());
        return S_OK;
    }
    HRESULT AvailableLength(int64_t* available) override { return TotalLength(available); }
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override
    {
        const size_t n = std::min(static_cast<size_t>(count), data_.size() - position_);
        std::copy(data_.data() + position_, data_.data() + position_ + n, buffer);
        position_ += n;
        *read = static_cast<LONG>(n);
        return n == static_cast<size_t>(count) ? S_OK : S_FALSE;
    }
    void Wait(int) override {}

    size_t Position() const { return position_; }

private:
    const std::vector<uint8_t>& data_;
    size_t position_ = 0;
};
