// The bounded cursor through which every transport-stream and PES field is read. It never
// reads past the bytes it was given: a read that would is an overrun, which parks the cursor at
// the end, returns zeros and stays recorded until the handling point clears it. Marker and
// prefix failures are recorded as warnings and the value read is still returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Parse results. Overrun and sync unwind to the payload dispatch or the packet loop; a format
// failure is only a warning.
enum TsError {
    TS_OK = 0,
    TS_ERROR_OVERRUN = 1,
    TS_ERROR_FORMAT = 2,
    TS_ERROR_SYNC = 3,
};

// CRC-32 of the program-specific sections: polynomial 0x04C11DB7, register preset to all ones,
// most significant bit first, no final inversion.
class CSectionCrc {
public:
    CSectionCrc() { Reset(); }
    void Reset() { reg_ = 0xFFFFFFFFu; }
    uint32_t Value() const { return reg_; }

    void Update(int bit)
    {
        const uint32_t feedback = (static_cast<uint32_t>(bit) & 1u) ^ (reg_ >> 31);
        reg_ <<= 1;
        if (feedback)
            reg_ ^= POLYNOMIAL;
    }

    void Update(const uint8_t* data, size_t length)
    {
        const uint32_t* table = Table();
        for (size_t i = 0; i < length; ++i)
            reg_ = (reg_ << 8) ^ table[(reg_ >> 24) ^ data[i]];
    }

    // 1: the register equals value; 2: it equals its complement; 0: mismatch.
    int Check(uint32_t value) const
    {
        if (reg_ == value)
            return 1;
        if (reg_ == ~value)
            return 2;
        return 0;
    }

private:
    static constexpr uint32_t POLYNOMIAL = 0x04C11DB7u;

    static const uint32_t* Table()
    {
        static const struct Holder {
            uint32_t t[256];
            Holder()
            {
                for (uint32_t i = 0; i < 256; ++i) {
                    uint32_t c = i << 24;
                    for (int k = 0; k < 8; ++k)
                        c = (c & 0x80000000u) ? (c << 1) ^ POLYNOMIAL : c << 1;
                    t[i] = c;
                }
            }
        } holder;
        return holder.t;
    }

    uint32_t reg_;
};

class CBitReader {
public:
    CBitReader() : start_(nullptr), cursor_(nullptr), end_(nullptr) {}
    CBitReader(const uint8_t* data, size_t length)
        : start_(data), cursor_(data), end_(data ? data + length : data)
    {
    }

    size_t Remaining() const { return static_cast<size_t>(end_ - cursor_); }
    const uint8_t* Cursor() const { return cursor_; }
    const uint8_t* Start() const { return start_; }
    const uint8_t* End() const { return end_; }
    size_t Position() const { return static_cast<size_t>(cursor_ - start_); }

    // Hard error (overrun or sync) since the last ClearError; TS_OK when none.
    TsError Error() const { return error_; }
    bool FormatWarning() const { return formatWarning_; }
    void ClearError()
    {
        error_ = TS_OK;
        formatWarning_ = false;
    }
    void SetError(TsError e)
    {
        if (e == TS_ERROR_FORMAT)
            formatWarning_ = true;
        else if (error_ == TS_OK)
            error_ = e;
    }

    // Moves the cursor forward to p when p lies in the reader's range, else to the end (an overrun).
    void SeekTo(const uint8_t* p)
    {
        if (p >= cursor_ && p <= end_)
            cursor_ = p;
        else
            Overrun();
    }

    bool Need(size_t n)
    {
        if (Remaining() >= n)
            return true;
        Overrun();
        return false;
    }

    bool Skip(size_t n)
    {
        if (!Need(n))
            return false;
        cursor_ += n;
        return true;
    }

    uint8_t ReadU8()
    {
        if (!Need(1))
            return 0;
        return *cursor_++;
    }

    uint16_t ReadU16()
    {
        if (!Need(2))
            return 0;
        const uint16_t v = static_cast<uint16_t>(cursor_[0] << 8 | cursor_[1]);
        cursor_ += 2;
        return v;
    }

    uint32_t ReadU32()
    {
        if (!Need(4))
            return 0;
        const uint32_t v = static_cast<uint32_t>(cursor_[0]) << 24 | static_cast<uint32_t>(cursor_[1]) << 16 |
                           static_cast<uint32_t>(cursor_[2]) << 8 | cursor_[3];
        cursor_ += 4;
        return v;
    }

    // Copies n bytes out; zeros on an overrun.
    bool ReadBytes(uint8_t* out, size_t n)
    {
        if (!Need(n)) {
            memset(out, 0, n);
            return false;
        }
        memcpy(out, cursor_, n);
        cursor_ += n;
        return true;
    }

    // A 33-bit PTS or DTS field. prefix: 2 for a lone PTS, 3 for the PTS of a pair, 1 for the
    // DTS. A wrong prefix or a clear marker bit is a warning; the value is still returned.
    int64_t ReadTimeStamp(int prefix)
    {
        if (!Need(5))
            return 0;
        const uint8_t* b = cursor_;
        cursor_ += 5;
        if ((b[0] >> 4) != prefix || !(b[0] & 1) || !(b[2] & 1) || !(b[4] & 1))
            formatWarning_ = true;
        return static_cast<int64_t>((b[0] >> 1) & 7) << 30 | static_cast<int64_t>(b[1]) << 22 |
               static_cast<int64_t>(b[2] >> 1) << 15 | static_cast<int64_t>(b[3]) << 7 | (b[4] >> 1);
    }

    // A system clock reference field (ESCR, SCR): base x 300 + extension.
    int64_t ReadScr()
    {
        if (!Need(6))
            return 0;
        const uint8_t* b = cursor_;
        cursor_ += 6;
        const int64_t base = static_cast<int64_t>((b[0] >> 3) & 7) << 30 | static_cast<int64_t>(b[0] & 3) << 28 |
                             static_cast<int64_t>(b[1]) << 20 | static_cast<int64_t>(b[2] >> 3) << 15 |
                             static_cast<int64_t>(b[2] & 3) << 13 | static_cast<int64_t>(b[3]) << 5 | (b[4] >> 3);
        const int64_t ext = static_cast<int64_t>(b[4] & 3) << 7 | (b[5] >> 1);
        if (!(b[0] & 4) || !(b[2] & 4) || !(b[4] & 4) || !(b[5] & 1) || ext >= 300)
            formatWarning_ = true;
        return base * 300 + ext;
    }

    // A program clock reference field: base x 300 + extension.
    int64_t ReadPcr()
    {
        if (!Need(6))
            return 0;
        const uint32_t a = ReadU32();
        const uint16_t b = ReadU16();
        const int64_t base = static_cast<int64_t>(a) * 2 + (b >> 15);
        return base * 300 + (b & 0x1FF);
    }

    // The CRC covers every byte passed between StartCrc and StopCrc, skipped ones included.
    void StartCrc()
    {
        crc_.Reset();
        crcStart_ = cursor_;
        crcOn_ = true;
    }

    void StopCrc()
    {
        if (!crcOn_)
            return;
        crcOn_ = false;
        if (cursor_ > crcStart_)
            crc_.Update(crcStart_, static_cast<size_t>(cursor_ - crcStart_));
    }

    // Stops the CRC and compares it with the CRC_32 field that follows: 1 or 2 match, 0 does not
    // (an overrun while reading the field is a mismatch too).
    int CheckCrc()
    {
        StopCrc();
        if (!Need(4))
            return 0;
        return crc_.Check(ReadU32());
    }

private:
    void Overrun()
    {
        StopCrc();
        cursor_ = end_;
        if (error_ == TS_OK)
            error_ = TS_ERROR_OVERRUN;
    }

    const uint8_t* start_;
    const uint8_t* cursor_;
    const uint8_t* end_;
    const uint8_t* crcStart_ = nullptr;
    bool crcOn_ = false;
    bool formatWarning_ = false;
    TsError error_ = TS_OK;
    CSectionCrc crc_;
};
