// Reader adapters that the parser hands out over the upstream source: a plain positional reader,
// and for transport streams a reader that fills the caller's buffer with the PES packets of the
// source's programs instead of the raw packets. Portable: the source is a small positional face,
// which the filter backs with the upstream byte reader.
#pragma once

#include <cstdint>
#include <memory>

#include "mpegsplit/core/portable_types.h"
#include "mpegsplit/core/ts_demux.h"

// Random-access bytes of the source.
class IPositionalSource {
public:
    virtual ~IPositionalSource() {}
    // Reads up to length bytes at position. S_OK when all came; S_FALSE when the source ended
    // first (*read tells how many did); a failure otherwise.
    virtual HRESULT Read(int64_t position, LONG length, BYTE* buffer, LONG* read) = 0;
};

class CPlainReader {
public:
    explicit CPlainReader(std::unique_ptr<IPositionalSource> source);
    virtual ~CPlainReader();
    CPlainReader(const CPlainReader&) = delete;
    CPlainReader& operator=(const CPlainReader&) = delete;

    // S_OK when length bytes were read, S_FALSE at the end of the data, else the source's failure.
    virtual HRESULT Read(int64_t position, LONG length, BYTE* buffer);

protected:
    // The same read, telling how many bytes came.
    HRESULT ReadCounted(int64_t position, LONG length, BYTE* buffer, LONG* read);

private:
    std::unique_ptr<IPositionalSource> source_;
};

// Bytes one pass of the payload reader reads: a hundred 188-byte packets.
constexpr LONG TS_PAYLOAD_READ_CHUNK = 18800;

class CTsPayloadReader : public CPlainReader {
public:
    explicit CTsPayloadReader(std::unique_ptr<IPositionalSource> source);
    ~CTsPayloadReader() override;

    // Builds an own demultiplexer with the packet size and the programs of the parser's one.
    HRESULT Setup(const CTsPidDemux* parserDemux);
    // Fills the buffer with the PES bytes (headers included) of every stream of the programs, as
    // the packets from position on complete them. S_OK once the buffer is full, S_FALSE when the
    // source ended first, else the source's failure.
    HRESULT Read(int64_t position, LONG length, BYTE* buffer) override;

    // PES bytes the last Read put into the buffer.
    LONG FilledLength() const { return filled_; }
    const CTsPidDemux* Demux() const { return demux_.get(); }

private:
    static void CopyPayload(int eventId, void* context, const void* argument);
    // Parses the whole packets of bytes[0, count) while more than keep bytes remain unparsed or
    // until the buffer is full; the bytes parsed.
    size_t ParseChunk(size_t count, size_t keep);

    std::unique_ptr<CTsEventTable> events_;
    std::unique_ptr<CTsPidDemux> demux_;
    BYTE* target_ = nullptr;
    LONG capacity_ = 0;
    LONG filled_ = 0;
    BYTE chunk_[TS_PAYLOAD_READ_CHUNK];
};
