// The common shape of the framework's format demultiplexers: a scanner that finds candidate
// header starts in the bytes of a read step, a parser context that recognises the header at a
// candidate, and a top component that receives each recognised header and raises its events.
// The feed loop is the same for every format.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "mpegsplit/demux/demux_component.h"
#include "mpegsplit/demux/demux_link.h"
#include "mpegsplit/demux/header_record.h"

// Finds candidate header starts in a range of bytes. A candidate is offered only when the bytes
// its longest header needs lie behind it; otherwise the scan stops at it, and the bytes from there
// on stay for the next range.
class CSyncScanner {
public:
    explicit CSyncScanner(uint32_t required) : required_(required) {}
    virtual ~CSyncScanner() = default;

    void SetRange(const uint8_t* data, uint32_t length)
    {
        start_ = data;
        length_ = data ? length : 0;
        cursor_ = 0;
        last_ = 0;
    }
    void Reset() { SetRange(nullptr, 0); }
    // The next candidate, or null.
    const uint8_t* Next();
    // Bytes from the last candidate to the end of the range.
    uint32_t Remaining() const { return length_ - last_; }
    // Bytes the scan has passed: everything before the cursor is done with.
    uint32_t Cursor() const { return cursor_; }
    // Continues the scan n bytes after the last candidate (at most to the end of the range).
    void Advance(uint32_t n) { cursor_ = n < Remaining() ? last_ + n : length_; }
    // Keeps the last candidate for the next range: its header waits for more bytes.
    void Hold() { cursor_ = last_; }

protected:
    // The first pattern at or after from, or null.
    virtual const uint8_t* Find(const uint8_t* from, const uint8_t* end) const = 0;
    // Bytes of the pattern: the last length - 1 bytes of a range may begin one.
    virtual uint32_t PatternLength() const = 0;

private:
    const uint8_t* start_ = nullptr;
    uint32_t length_ = 0;
    uint32_t cursor_ = 0;
    uint32_t last_ = 0;
    uint32_t required_;
};

// Candidates at the start-code prefix 00 00 01.
class CStartCodeScanner : public CSyncScanner {
public:
    explicit CStartCodeScanner(uint32_t required) : CSyncScanner(required) {}

    // The first 00 00 01 at or after from whose three bytes lie before end, or null.
    static const uint8_t* FindStartCode(const uint8_t* from, const uint8_t* end);

protected:
    const uint8_t* Find(const uint8_t* from, const uint8_t* end) const override { return FindStartCode(from, end); }
    uint32_t PatternLength() const override { return 3; }
};

enum ParseResult {
    PARSE_NONE = 0,       // no header of the format at the candidate
    PARSE_RECOGNISED = 1, // TakeHeader gives the header's record
    PARSE_NEED_MORE = 2,  // the header runs past the bytes in hand: wait for the next read
};

// The header syntaxes of one format and the record of the last header recognised.
class CParserContext {
public:
    virtual ~CParserContext() = default;
    // Parses at a candidate with available bytes behind it (the candidate included); position is
    // the candidate's byte position in the source.
    virtual ParseResult Parse(const uint8_t* at, uint32_t available, int64_t position) = 0;
    virtual void Reset() { current_ = nullptr; }
    CHeaderEventRecord* TakeHeader() const { return current_; }

protected:
    CHeaderEventRecord* current_ = nullptr;
};

class CDemuxer {
public:
    CDemuxer() = default;
    virtual ~CDemuxer() = default;
    CDemuxer(const CDemuxer&) = delete;
    CDemuxer& operator=(const CDemuxer&) = delete;

    // Scans length bytes whose first byte lies at streamPosition in the source. Afterwards
    // ConsumedBytes tells how many are done with; the rest must come again, with the bytes after
    // them, in the next feed. Returns 1.
    int Feed(int64_t streamPosition, const uint8_t* data, uint32_t length);
    // Back to the state before the first feed (after a reposition of the source).
    virtual void Reset();
    uint32_t ConsumedBytes() const { return consumed_; }
    // Bytes the source may skip after this feed; the framework's demultiplexers skip nothing.
    uint32_t SkipBytes() const { return skip_; }
    virtual CDemuxComponent* GetOutput() = 0;
    // The link that carries the top component's events to the router.
    virtual std::unique_ptr<CDemuxLink> MakeTopLink(CStreamRouter* router) = 0;

protected:
    virtual CSyncScanner& Scanner() = 0;
    virtual CParserContext& Context() = 0;

private:
    // Declared first so that it outlives every component the derived demultiplexers hold.
    CComponentRegistryUse registryUse_;
    uint32_t consumed_ = 0;
    uint32_t skip_ = 0;
    uint32_t span_ = 0;
};

// A demultiplexer made of its format's scanner (built with the bytes a candidate needs behind
// it), parser context, top component and top link.
template <class ScannerT, class ContextT, class ComponentT, class LinkT>
class CFormatDemuxer : public CDemuxer {
public:
    explicit CFormatDemuxer(uint32_t required) : scanner_(required) {}
    CDemuxComponent* GetOutput() override { return &component_; }
    std::unique_ptr<CDemuxLink> MakeTopLink(CStreamRouter* router) override
    {
        return std::unique_ptr<CDemuxLink>(new (std::nothrow) LinkT(router));
    }

protected:
    CSyncScanner& Scanner() override { return scanner_; }
    CParserContext& Context() override { return context_; }

private:
    ScannerT scanner_;
    ContextT context_;
    ComponentT component_;
};
