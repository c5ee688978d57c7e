/*
 * Buffers the payload of one PID's PES packets, scans it for video headers and hands each header
 * to the video component with a file position and PTS. Every stretch of buffered bytes is kept as
 * a chunk holding its source position, PES unit number and PTS. ChunkAt maps a buffer offset back
 * to a chunk, and Consume trims the chunks as the buffer is read. Picture headers are moved back
 * to the sequence or GOP header that opened their access unit, and each unit's PTS goes to at most
 * one picture.
 */
#include "mpegsplit/demux/video_reassembly.h"

#include <cstring>

void CEmbeddedVideoDemuxer::FeedPayload(int64_t sourcePosition, const uint8_t* payload, uint32_t length, uint32_t unit,
                                        int64_t pts)
{
    // Nothing is fed into a buffer with no capacity.
    if (!payload || length == 0 || buffer_.Capacity() == 0)
        return;
    // carriedSkip_ holds the rest of a header span that ran past the data in hand; those bytes are
    // dropped from the next payloads first.
    if (carriedSkip_ >= length) {
        carriedSkip_ -= length;
        return;
    }
    payload += carriedSkip_;
    sourcePosition += carriedSkip_;
    length -= carriedSkip_;
    carriedSkip_ = 0;
    // A scan leaves fewer unread bytes than a video header needs, so after a compaction there is
    // room for at least that much: a payload larger than the buffer goes in and is scanned piece
    // by piece, and nothing is dropped.
    while (length > 0) {
        if (buffer_.FreeSpace() < length)
            buffer_.Compact();
        const uint32_t n = length < buffer_.FreeSpace() ? length : buffer_.FreeSpace();
        // A buffer still full after compaction is cleared, losing its bytes and chunks, and the
        // copy is retried.
        if (n == 0) {
            Reset();
            continue;
        }
        memcpy(buffer_.WritePtr(), payload, n);
        buffer_.Commit(n);
        // Bytes that continue the last chunk in both unit and file position extend it; any other
        // bytes start a new chunk with this unit and PTS.
        if (!chunks_.empty() && chunks_.back().unit == unit &&
            chunks_.back().position + chunks_.back().length == sourcePosition)
            chunks_.back().length += n;
        else
            chunks_.push_back(Chunk{sourcePosition, n, unit, pts});
        Scan();
        payload += n;
        sourcePosition += n;
        length -= n;
    }
}

void CEmbeddedVideoDemuxer::Scan()
{
    const uint8_t* base = buffer_.ReadPtr();
    scanner_.SetRange(base, buffer_.Unread());
    for (const uint8_t* p; (p = scanner_.Next()) != nullptr;) {
        int64_t position = 0;
        // The offset from the read pointer maps onto the chunks because Consume keeps the first
        // chunk aligned with that pointer.
        const Chunk* chunk = ChunkAt(static_cast<uint32_t>(p - base), &position);
        uint32_t span = 0;
        if (context_.Parse(p, scanner_.Remaining(), position) == PARSE_RECOGNISED) {
            CHeaderEventRecord* record = context_.TakeHeader();
            // Without a chunk, the header gets position 0, unit 0 and no PTS.
            OnVideoHeader(record, chunk ? Origin{position, chunk->unit, chunk->pts} : Origin{position, 0, -1});
            video_.OnHeader(record, &span);
        }
        // A span that reaches past the bytes in hand discards the buffer, and the rest of the span
        // is skipped in the following payloads.
        if (span > scanner_.Remaining()) {
            carriedSkip_ = span - scanner_.Remaining();
            buffer_.Reset();
            chunks_.clear();
            return;
        }
        if (span > 0)
            scanner_.Advance(span);
    }
    // Everything the scanner passed is dropped; the unread tail stays for the next feed.
    Consume(scanner_.Cursor());
}

const CEmbeddedVideoDemuxer::Chunk* CEmbeddedVideoDemuxer::ChunkAt(uint32_t offset, int64_t* position) const
{
    for (const Chunk& c : chunks_) {
        if (offset < c.length) {
            *position = c.position + offset;
            return &c;
        }
        offset -= c.length;
    }
    *position = 0;
    return nullptr;
}

void CEmbeddedVideoDemuxer::OnVideoHeader(CHeaderEventRecord* record, const Origin& origin)
{
    switch (record->Type()) {
    case HeaderType::SEQUENCE_HEADER:
    case HeaderType::GOP_HEADER:
        if (!accessUnitOpen_) {
            accessUnit_ = origin;
            accessUnitOpen_ = true;
        }
        break;
    case HeaderType::PICTURE_HEADER: {
        const Origin start = accessUnitOpen_ ? accessUnit_ : origin;
        accessUnitOpen_ = false;
        record->SetPosition(start.position);
        // Under ACCESS_UNIT the PTS comes from where the access unit opened; otherwise it comes
        // from the picture header's own origin.
        record->SetValue(TakePts(rule_ == StampRule::ACCESS_UNIT ? start : origin));
        break;
    }
    case HeaderType::SLICE:
        // Slices behind the headers without a picture header: that picture was lost, and the
        // headers begin no later picture.
        accessUnitOpen_ = false;
        break;
    default:
        break;
    }
}

int64_t CEmbeddedVideoDemuxer::TakePts(const Origin& origin)
{
    // Example: with two pictures in unit 7 whose PTS is 3600, the first gets 3600 and the second
    // -1.
    if (origin.pts < 0 || (timedUnitSet_ && origin.unit == timedUnit_))
        return -1;
    timedUnit_ = origin.unit;
    timedUnitSet_ = true;
    return origin.pts;
}

void CEmbeddedVideoDemuxer::Consume(uint32_t n)
{
    buffer_.Advance(n);
    // Wholly consumed chunks are removed, and a partly consumed one has its start moved forward.
    while (n > 0 && !chunks_.empty()) {
        Chunk& front = chunks_.front();
        if (n < front.length) {
            front.position += n;
            front.length -= n;
            return;
        }
        n -= front.length;
        chunks_.pop_front();
    }
}

void CEmbeddedVideoDemuxer::Reset()
{
    buffer_.Reset();
    chunks_.clear();
    carriedSkip_ = 0;
    timedUnitSet_ = false;
    accessUnitOpen_ = false;
    scanner_.Reset();
    context_.Reset();
    video_.Reset();
}
