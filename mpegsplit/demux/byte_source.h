// Where the framework's bytes come from: the upstream reader in the filter, memory in the tests,
// the fuzz targets and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpegsplit/demux/read_buffer.h"

class CByteSource {
public:
    virtual ~CByteSource() = default;
    // Total length and the length readable now (less while a source still grows); 0 when unknown.
    virtual int64_t Length() = 0;
    virtual int64_t AvailableLength() = 0;
    // False for a position the source cannot take (a negative one).
    virtual bool SetPosition(int64_t position) = 0;
    virtual int64_t GetPosition() = 0;
    // Appends up to maxBytes (never more than the buffer's free space) at the buffer's write
    // pointer and moves the position by the bytes read. Fewer bytes than asked come at the
    // available end; false when the read failed, with nothing appended.
    virtual bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) = 0;
};

// A source over bytes the caller keeps alive. ReadSize lets a derived source hand out fewer bytes
// per read than asked, as a network or pipe would.
class CMemoryByteSource : public CByteSource {
public:
    CMemoryByteSource(const uint8_t* data, size_t length) : data_(data), length_(static_cast<int64_t>(length)) {}

    int64_t Length() override { return length_; }
    int64_t AvailableLength() override { return available_ < 0 ? length_ : available_; }
    bool SetPosition(int64_t position) override;
    int64_t GetPosition() override { return position_; }
    bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) override;

    // Bytes readable from now on; negative for all of them.
    void SetAvailableLength(int64_t available) { available_ = available; }
    // Makes every later read fail.
    void SetFailing(bool failing) { failing_ = failing; }

protected:
    // How many of the asked bytes this read delivers (at least 1 when asked is not 0).
    virtual uint32_t ReadSize(uint32_t asked) { return asked; }

private:
    const uint8_t* data_;
    int64_t length_;
    int64_t available_ = -1;
    int64_t position_ = 0;
    bool failing_ = false;
};
