// The video demultiplexer embedded in the system-layer components: a packet layer cuts a video
// elementary stream at arbitrary points, so the payloads of one stream are joined in a buffer of
// their own and scanned there, with a list of chunks that remembers where in the source each
// joined byte came from. Start codes and headers split across packets are found whole, and
// every header is reported at the source position of its first byte (a picture at that of its
// access unit).
#pragma once

#include <cstdint>
#include <deque>

#include "mpegsplit/demux/demuxer.h"
#include "mpegsplit/demux/read_buffer.h"
#include "mpegsplit/demux/video_syntax.h"

class CEmbeddedVideoDemuxer {
public:
    // Which picture a packet's time stamp belongs to.
    enum class StampRule {
        // The first picture whose access unit starts in the packet (MPEG system layers: a
        // picture's access unit begins with the sequence and group headers before it).
        ACCESS_UNIT,
        // The first picture header that starts in the packet (PVA).
        PICTURE_HEADER,
    };

    explicit CEmbeddedVideoDemuxer(uint32_t bufferSize, StampRule rule = StampRule::ACCESS_UNIT)
        : bufferSize_(bufferSize), rule_(rule), scanner_(VIDEO_HEADER_MAX_BYTES)
    {
    }
    CEmbeddedVideoDemuxer(const CEmbeddedVideoDemuxer&) = delete;
    CEmbeddedVideoDemuxer& operator=(const CEmbeddedVideoDemuxer&) = delete;

    // Allocates the buffer; false without memory.
    bool Initialise() { return buffer_.Allocate(bufferSize_); }
    // Appends payload bytes whose first byte lies at sourcePosition and scans what is joined.
    // unit numbers the packet the bytes belong to (a new number for every packet); pts is that
    // packet's time stamp or -1. A picture is reported at the start of its access unit, where
    // decoding it begins; each time stamp goes to one picture (the access-unit rule of MPEG systems).
    void FeedPayload(int64_t sourcePosition, const uint8_t* payload, uint32_t length, uint32_t unit, int64_t pts);
    void Reset();
    CPvaVideoComponent& VideoComponent() { return video_; }
    uint32_t Buffered() const { return buffer_.Unread(); }

private:
    struct Chunk {
        int64_t position;
        uint32_t length;
        uint32_t unit;
        int64_t pts;
    };
    // Where a header starts: its source position and the packet it starts in.
    struct Origin {
        int64_t position;
        uint32_t unit;
        int64_t pts;
    };

    void Scan();
    // The chunk that holds the joined byte at offset from the read pointer, and its source
    // position; null (position 0) beyond every chunk.
    const Chunk* ChunkAt(uint32_t offset, int64_t* position) const;
    // Notes where an access unit starts, and gives a picture its position and time stamp.
    void OnVideoHeader(CHeaderEventRecord* record, const Origin& origin);
    int64_t TakePts(const Origin& origin);
    void Consume(uint32_t n);

    uint32_t bufferSize_;
    StampRule rule_;
    CStartCodeScanner scanner_;
    CVideoParserContext context_;
    CPvaVideoComponent video_;
    CReadBuffer buffer_;
    std::deque<Chunk> chunks_;
    // Bytes of the next payloads still to drop: the last header found ran past the joined bytes.
    uint32_t carriedSkip_ = 0;
    // The packet whose time stamp went to a picture already.
    uint32_t timedUnit_ = UINT32_MAX;
    bool timedUnitSet_ = false;
    // The access unit that a sequence or group header began since the last picture header.
    Origin accessUnit_ = {};
    bool accessUnitOpen_ = false;
};
