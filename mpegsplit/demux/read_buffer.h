// The framework's byte buffer: one block of storage with a read and a write pointer. The unread
// bytes lie between them; a read step appends behind them and the demultiplexer consumes from the
// front, so bytes a header still waits for stay in place without a copy.
#pragma once

#include <cstdint>
#include <memory>

class CReadBuffer {
public:
    CReadBuffer() = default;
    explicit CReadBuffer(uint32_t size) { Allocate(size); }
    CReadBuffer(const CReadBuffer&) = delete;
    CReadBuffer& operator=(const CReadBuffer&) = delete;

    // Frees the old storage and allocates size bytes; false (and no storage) when there is no
    // memory. Size 0 leaves the buffer without storage.
    bool Allocate(uint32_t size);
    void Reset() { read_ = write_ = 0; }

    uint32_t Capacity() const { return capacity_; }
    const uint8_t* ReadPtr() const { return storage_.get() + read_; }
    uint32_t Unread() const { return write_ - read_; }
    uint8_t* WritePtr() { return storage_.get() + write_; }
    uint32_t FreeSpace() const { return capacity_ - write_; }

    // Consumes up to n unread bytes.
    void Advance(uint32_t n) { read_ += n < Unread() ? n : Unread(); }
    // Makes up to n bytes written at WritePtr unread.
    void Commit(uint32_t n) { write_ += n < FreeSpace() ? n : FreeSpace(); }
    // Moves the unread bytes to the start of the storage.
    void Compact();

private:
    std::unique_ptr<uint8_t[]> storage_;
    uint32_t capacity_ = 0;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
};
