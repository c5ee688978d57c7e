/*
 * Allocates the buffer's storage and slides the unread bytes to the front, which frees room behind
 * them for the next read step.
 */
#include "mpegsplit/demux/read_buffer.h"

#include <cstring>
#include <new>

bool CReadBuffer::Allocate(uint32_t size)
{
    // The old storage and pointers are cleared first, so a failed allocation leaves an empty
    // buffer.
    storage_.reset();
    capacity_ = read_ = write_ = 0;
    if (size == 0)
        return true;
    storage_.reset(new (std::nothrow) uint8_t[size]);
    if (!storage_)
        return false;
    capacity_ = size;
    return true;
}

void CReadBuffer::Compact()
{
    const uint32_t unread = Unread();
    // memmove, because the ranges can overlap: with read_ 10 and 20 unread, bytes 10–29 move to
    // 0–19.
    if (read_ > 0 && unread > 0)
        memmove(storage_.get(), storage_.get() + read_, unread);
    read_ = 0;
    write_ = unread;
}
