// The scan-and-seek side's own reader of the source: it recognises the container format, builds
// the format's demultiplexer and reads the source step by step, routing every elementary stream's
// headers and times to the listeners registered in its stream router. It shares nothing with the
// playback path's parser and takes no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpegsplit/core/portable_types.h"
#include "mpegsplit/demux/byte_source.h"
#include "mpegsplit/demux/demux_component.h"
#include "mpegsplit/demux/demuxer.h"
#include "mpegsplit/demux/read_buffer.h"
#include "mpegsplit/demux/stream_router.h"

enum DemuxKind {
    DEMUX_NONE = 0,
    DEMUX_PROGRAM_STREAM = 1,
    DEMUX_PVA = 2,
    DEMUX_MPEG1_SYSTEM = 3,
    DEMUX_TRANSPORT_STREAM = 4,
    DEMUX_VIDEO_ES = 5,
};

// ReadStep results besides the failure code.
constexpr int READ_STEP_MORE = 0;
constexpr int READ_STEP_END = 1;

class CDemuxContainer {
public:
    static constexpr uint32_t READ_BUFFER_SIZE = 1048576;
    // The least a source known to be short gets.
    static constexpr uint32_t MIN_READ_BUFFER_SIZE = 65536;
    // The bytes the detectors look at.
    static constexpr uint32_t PROBE_SIZE = 0xFFFFF;
    // The bytes one read step asks for.
    static constexpr uint32_t READ_STEP_SIZE = 0xFFFF;
    // Unread bytes after a step no more than this are moved to the front of the read buffer.
    static constexpr uint32_t COMPACT_SIZE = 4096;
    // While the head is kept, so are the first bytes read after each of the last two resets: a
    // window read back from the end goes on this far past its end, into what the window after it,
    // read before it, began with.
    static constexpr uint32_t KEPT_START_SIZE = 4096;

    CDemuxContainer();
    virtual ~CDemuxContainer();
    CDemuxContainer(const CDemuxContainer&) = delete;
    CDemuxContainer& operator=(const CDemuxContainer&) = delete;

#ifdef _WIN32
    // Reads the source through the upstream reader (one reference held while the container
    // lives). Results as for the byte-source form.
    HRESULT ProbeFormat(IAsyncReader* reader);
#endif
    // Takes the source, reads its first 0xFFFFF bytes and builds the demultiplexer of the first
    // format recognised, then sets the source back to 0. S_OK when one was built; S_FALSE when no
    // format was recognised (no demultiplexer, DemuxKind 0); E_OUTOFMEMORY without memory;
    // E_POINTER without a source; E_FAIL when the source could not be read. The bytes read are
    // kept until ReleaseKeptBytes: read steps take them from memory, not from the source again.
    virtual HRESULT ProbeFormat(std::unique_ptr<CByteSource> source);
    // Takes the source and builds the demultiplexer of a format the caller knows, without probing
    // (the fuzz target feeds any bytes to every format this way). E_INVALIDARG for DEMUX_NONE.
    HRESULT OpenAs(std::unique_ptr<CByteSource> source, DemuxKind kind, int packetSize = 188);

    // Repositions the source and starts the demultiplexer and every sub-stream output over.
    // S_FALSE when the source refused the position.
    virtual HRESULT Reset(int64_t position);
    // The source's byte position after the last read step.
    virtual int64_t GetPosition() const { return position_; }
    // The first byte the demultiplexer has not parsed yet: every header before it was raised.
    int64_t ConsumedPosition() const { return position_ - unread_; }
    // Reads up to maxBytes (at most 65,535) behind the unconsumed ones and feeds them to the
    // demultiplexer. READ_STEP_MORE when more data can follow; READ_STEP_END at the end of the
    // source, when the read failed or when there is no demultiplexer; E_FAIL when the step ran
    // out of memory.
    virtual int ReadStep(uint32_t maxBytes = READ_STEP_SIZE);
    // Frees the bytes kept in memory: the connection's scans, which read them again, are over.
    void ReleaseKeptBytes();
    // Keeps in memory what is read from the source from now on, up to budget bytes, so that a
    // reading over bytes read before takes them from memory (a seek reads back over what it
    // read); ForgetReads frees them.
    void KeepReads(uint32_t budget);
    void ForgetReads();
    // How many reads have failed so far: a reading that ended at a failed read did not reach
    // the end of the source, however it looks.
    int FailedReads() const { return failedReads_; }

    DemuxKind GetDemuxKind() const { return kind_; }
    CStreamRouter& Router() { return router_; }
    CDemuxer* Demuxer() const { return demuxer_.get(); }
    CByteSource* Source() const { return source_.get(); }

private:
    bool AllocateReadBuffer();
    // Bytes of the source held in memory, from position at on.
    struct KeptBytes {
        int64_t at = 0;
        CReadBuffer bytes;
        bool Holds(int64_t position) const { return position >= at && position - at < bytes.Unread(); }
    };

    bool ReadHead();
    // Appends up to maxBytes at the source's position to the read buffer, those kept from memory;
    // results as for CByteSource::Read.
    bool Read(uint32_t maxBytes, uint32_t* got);
    // Appends the kept bytes at the source's position, up to maxBytes; how many.
    uint32_t ReadKept(uint32_t maxBytes);
    // Keeps the first bytes of a read that began where the last reset put the reading.
    void KeepStart(int64_t first, uint32_t got);
    // The kept bytes that hold position, or null.
    const KeptBytes* FindKept(int64_t position) const;
    // How far a read from the source at position may go before bytes kept in memory begin.
    uint32_t UnkeptAhead(int64_t position, uint32_t maxBytes) const;
    // Keeps the got bytes just read from the source at first, while the budget lasts.
    void KeepRead(int64_t first, uint32_t got);
    bool BuildDemuxer(DemuxKind kind, int packetSize);
    void ReleaseDemuxer();

    // Declared first: outlives the demultiplexer and the router.
    CComponentRegistryUse registryUse_;
    std::unique_ptr<CByteSource> source_;
    DemuxKind kind_ = DEMUX_NONE;
    CReadBuffer buffer_;
    // The source's first bytes, as the probe read them; the first bytes read after the last two
    // resets, the latter in starts_[latestStart_].
    KeptBytes head_;
    KeptBytes starts_[2];
    int latestStart_ = 0;
    // What was read since KeepReads, a block for each read from the source.
    std::vector<std::unique_ptr<KeptBytes>> reads_;
    uint32_t readsBudget_ = 0;
    // Where the last reset put the reading, until the first read from there; -1 after it.
    int64_t resetAt_ = -1;
    uint32_t unread_ = 0;
    int64_t position_ = 0;
    int failedReads_ = 0;
    CStreamRouter router_;
    std::unique_ptr<CDemuxer> demuxer_;
};
