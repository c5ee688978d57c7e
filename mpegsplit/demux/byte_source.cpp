/*
 * Serves reads from a caller-owned memory block, each capped by the bytes available past the
 * position, the request and the buffer's free space.
 */
#include "mpegsplit/demux/byte_source.h"

#include <algorithm>
#include <cstring>

bool CMemoryByteSource::SetPosition(int64_t position)
{
    if (position < 0)
        return false;
    position_ = position;
    return true;
}

bool CMemoryByteSource::Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got)
{
    if (got)
        *got = 0;
    if (failing_)
        return false;
    const int64_t left = std::max<int64_t>(0, AvailableLength() - position_);
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>({left, maxBytes, buffer.FreeSpace()}));
    if (n > 0)
        n = std::max<uint32_t>(1, std::min(n, ReadSize(n)));
    if (n > 0) {
        memcpy(buffer.WritePtr(), data_ + position_, n);
        buffer.Commit(n);
        position_ += n;
    }
    if (got)
        *got = n;
    return true;
}
