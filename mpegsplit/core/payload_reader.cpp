/*
 * Two readers over a positional source. The plain one passes reads through and limits the reported
 * count to the request. The transport one reads packets in passes into chunk_ and runs them
 * through its own demultiplexer, whose CopyPayload callback copies each PES payload into the
 * caller's buffer. Setup must run before Read, which fails without a demultiplexer. During a Read,
 * the loop and the callback share target_, capacity_ and filled_; afterwards only filled_ keeps
 * its value, for FilledLength.
 */
#include "mpegsplit/core/payload_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Plain reader

CPlainReader::CPlainReader(std::unique_ptr<IPositionalSource> source) : source_(std::move(source)) {}

CPlainReader::~CPlainReader() = default;

HRESULT CPlainReader::ReadCounted(int64_t position, LONG length, BYTE* buffer, LONG* read)
{
    *read = 0;
    // *read is already zero, so every early return reports nothing read; a zero length succeeds
    // even with a null buffer.
    if (length < 0)
        return E_INVALIDARG;
    if (length == 0)
        return S_OK;
    if (!buffer || !source_)
        return E_POINTER;
    LONG got = 0;
    const HRESULT hr = source_->Read(position, length, buffer, &got);
    if (FAILED(hr))
        return hr;
    // The count comes from the source; never trust it beyond the request.
    *read = hr == S_OK ? length : std::min(std::max<LONG>(got, 0), length);
    // A short count reports S_FALSE: a request of 100 that got 40 gives *read 40 and S_FALSE.
    return *read == length ? S_OK : S_FALSE;
}

HRESULT CPlainReader::Read(int64_t position, LONG length, BYTE* buffer)
{
    LONG read = 0;
    return ReadCounted(position, length, buffer, &read);
}

// ---------------------------------------------------------------------------------------------
// Transport payload reader

CTsPayloadReader::CTsPayloadReader(std::unique_ptr<IPositionalSource> source) : CPlainReader(std::move(source)) {}

CTsPayloadReader::~CTsPayloadReader()
{
    // The demultiplexer borrows the event table: it goes first.
    demux_.reset();
    events_.reset();
}

HRESULT CTsPayloadReader::Setup(const CTsPidDemux* parserDemux)
{
    if (!parserDemux)
        return E_POINTER;
    // The demultiplexer is reset before the event table it borrows, as in the destructor.
    demux_.reset();
    events_.reset();
    try {
        // Both objects are built in locals and moved in only at the end, so a failed allocation
        // leaves no demultiplexer and Read returns E_FAIL.
        std::unique_ptr<CTsEventTable> events(new CTsEventTable);
        events->Register(TS_EVENT_PES_PAYLOAD, CopyPayload, this);
        std::unique_ptr<CTsPidDemux> demux(new CTsPidDemux(events.get()));
        demux->SetPacketSize(parserDemux->GetPacketSize());
        demux->SetProgramTree(new CTsProgramTree);
        demux->SetNetworkPid(5);
        // Copies go in from the tail so that both trees list programs and entries in one order.
        std::vector<const CTsProgramNode*> programs;
        if (const CTsProgramTree* tree = parserDemux->GetProgramTree())
            for (const CTsProgramNode* p = tree->Head(); p; p = p->next)
                programs.push_back(p);
        for (auto it = programs.rbegin(); it != programs.rend(); ++it) {
            const CTsProgramNode& from = **it;
            std::unique_ptr<CTsProgramNode> copy(new CTsProgramNode(from.program_number, from.program_map_PID));
            for (size_t i = from.Count(); i-- > 0;)
                copy->AddEntry(from.Entry(i).stream_type, from.Entry(i).elementary_PID);
            demux->AddStream(copy.release());
        }
        events_ = std::move(events);
        demux_ = std::move(demux);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CTsPayloadReader::CopyPayload(int, void* context, const void* argument)
{
    CTsPayloadReader* self = static_cast<CTsPayloadReader*>(context);
    const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
    // Outside a Read target_ is null, so payload events are ignored.
    if (!self->target_ || !e || !e->data)
        return;
    // filled_ never passes capacity_, so room is never negative; payload beyond it is dropped:
    // capacity 100, filled 90 and a 30-byte payload copy 10 bytes.
    const size_t room = static_cast<size_t>(self->capacity_ - self->filled_);
    const size_t n = std::min(e->length, room);
    memcpy(self->target_ + self->filled_, e->data, n);
    self->filled_ += static_cast<LONG>(n);
}

size_t CTsPayloadReader::ParseChunk(size_t count, size_t keep)
{
    CBitReader reader(chunk_, count);
    demux_->SetSource(&reader);
    // The unparsed tail of keep bytes is read again by the next pass, because the caller advances
    // only by the returned position.
    while (reader.Remaining() > keep && filled_ < capacity_) {
        if (demux_->ParseOnePacket() == TS_ERROR_OVERRUN)
            break;
    }
    // The reader is a local, so the demultiplexer must not keep a pointer to it.
    demux_->SetSource(nullptr);
    return reader.Position();
}

HRESULT CTsPayloadReader::Read(int64_t position, LONG length, BYTE* buffer)
{
    if (length < 0)
        return E_INVALIDARG;
    filled_ = 0;
    if (length == 0)
        return S_OK;
    if (!buffer)
        return E_POINTER;
    if (!demux_)
        return E_FAIL;
    // The buffer is zeroed so that any part not filled before the data ends reads as zeros.
    memset(buffer, 0, static_cast<size_t>(length));
    target_ = buffer;
    capacity_ = length;
    // The last two packets of a pass stay for the next one, so a pass reads at least three
    // packets to parse at least one.
    const LONG packet = demux_->GetPacketSize();
    // With 188-byte packets, a length of 1000 gives a pass of 1000 and a keep of 376; a length of
    // 100 still reads 564 bytes, which fits chunk_.
    const LONG pass = std::max(std::min(length, TS_PAYLOAD_READ_CHUNK), 3 * packet);
    const size_t keep = 2 * static_cast<size_t>(packet);
    HRESULT hr = S_OK;
    try {
        while (filled_ < capacity_) {
            LONG got = 0;
            hr = ReadCounted(position, pass, chunk_, &got);
            if (FAILED(hr))
                break;
            if (hr == S_FALSE) {
                // The end of the data: every whole packet in hand counts.
                ParseChunk(static_cast<size_t>(got), 0);
                // A buffer that filled on the last pass still reports S_OK.
                hr = filled_ < capacity_ ? S_FALSE : S_OK;
                break;
            }
            position += static_cast<int64_t>(ParseChunk(static_cast<size_t>(got), keep));
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Cleared so that no payload event outside a Read writes into the caller's buffer.
    target_ = nullptr;
    capacity_ = 0;
    return hr;
}
