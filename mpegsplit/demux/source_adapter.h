// The framework's byte source over the upstream IAsyncReader (Windows builds): synchronous reads
// at its own position, never past the reader's available end.
#pragma once

#include "mpegsplit/demux/byte_source.h"
#include "mpegsplit/demux/source_reader.h"

class CSourceAdapter : public CByteSource {
public:
    // Holds one reference on the reader while it lives.
    explicit CSourceAdapter(IAsyncReader* reader) : reader_(reader) {}

    int64_t Length() override;
    int64_t AvailableLength() override;
    bool SetPosition(int64_t position) override;
    int64_t GetPosition() override;
    // The end of the data, however the reader reports it, is a short read; other failures fail.
    bool Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got) override;

private:
    CSourceReader reader_;
};
