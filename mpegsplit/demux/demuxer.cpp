#include "mpegsplit/demux/demuxer.h"

#include <cstring>

const uint8_t* CSyncScanner::Next()
{
    const uint8_t* end = start_ + length_;
    const uint8_t* c = cursor_ < length_ ? Find(start_ + cursor_, end) : nullptr;
    if (!c) {
        // Keep the bytes that may begin a pattern completed by the next range.
        const uint32_t keep = PatternLength() - 1;
        if (length_ > keep && length_ - keep > cursor_)
            cursor_ = length_ - keep;
        return nullptr;
    }
    const uint32_t at = static_cast<uint32_t>(c - start_);
    if (length_ - at < required_) {
        cursor_ = at;
        return nullptr;
    }
    last_ = at;
    cursor_ = at + 1;
    return c;
}

const uint8_t* CStartCodeScanner::FindStartCode(const uint8_t* from, const uint8_t* end)
{
    // Look for the 01 and check the two bytes before it: most of the range is passed by memchr.
    // After a 01 that ends no prefix, the next prefix's 01 lies three bytes on at the earliest.
    const uint8_t* p = from + 2;
    while (p < end) {
        p = static_cast<const uint8_t*>(memchr(p, 1, static_cast<size_t>(end - p)));
        if (!p)
            return nullptr;
        if (p[-1] == 0 && p[-2] == 0)
            return p - 2;
        p += 3;
    }
    return nullptr;
}

int CDemuxer::Feed(int64_t streamPosition, const uint8_t* data, uint32_t length)
{
    consumed_ = 0;
    skip_ = 0;
    if (!data)
        length = 0;
    CDemuxComponent* top = GetOutput();
    // The rest of a packet begun in an earlier feed is its payload: passed over, never scanned.
    uint32_t carried = top->ContinuePacket(streamPosition, data, length);
    if (carried > length)
        carried = length;
    if (top->PacketOpen()) {
        consumed_ = carried;
        return 1;
    }
    CSyncScanner& scanner = Scanner();
    CParserContext& context = Context();
    scanner.SetRange(data + carried, length - carried);
    for (const uint8_t* p; (p = scanner.Next()) != nullptr;) {
        span_ = 0;
        const ParseResult r = context.Parse(p, scanner.Remaining(), streamPosition + (p - data));
        if (r == PARSE_NEED_MORE) {
            scanner.Hold();
            break;
        }
        if (r == PARSE_RECOGNISED)
            top->OnHeader(context.TakeHeader(), &span_);
        if (span_ > 0)
            scanner.Advance(span_);
        // A packet that runs on past these bytes takes the next feed's first bytes.
        if (top->PacketOpen())
            break;
    }
    consumed_ = carried + scanner.Cursor();
    span_ = 0;
    return 1;
}

void CDemuxer::Reset()
{
    consumed_ = 0;
    skip_ = 0;
    span_ = 0;
    Scanner().Reset();
    Context().Reset();
    GetOutput()->Reset();
}
