// A long stream made cheaply from a short one: the short stream played again and again, each copy
// with its time stamps, system clocks and continuity counters moved on so that the whole reads as
// one continuous recording. A transport stream is looped in its 188-byte packets, a DVD-style
// program stream in its 2,048-byte packs, bare video whole, its GOP time codes moved on (it has
// no stamps). Bytes are made as they are read, so a stream of a gigabyte costs the memory of its
// base.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class CLoopedStream {
public:
    enum Format { TRANSPORT, PROGRAM, ELEMENTARY };
    static constexpr int64_t PERIOD_33 = int64_t(1) << 33;

    // base: whole units (188-byte packets or 2,048-byte packs; bare video is one unit, any
    // length); length: the bytes of the long stream (cut at a unit, bare video anywhere).
    CLoopedStream(std::vector<uint8_t> base, int64_t length, Format format = TRANSPORT)
        : base_(std::move(base)), format_(format), unit_(format == TRANSPORT ? 188 : format == PROGRAM ? 2048 : 1)
    {
        base_.resize(base_.size() / unit_ * unit_);
        length_ = base_.empty() ? 0 : length / int64_t(unit_) * int64_t(unit_);
        if (format_ == ELEMENTARY)
            MeasureTimeCodes();
        else
            Measure();
    }

    int64_t Length() const { return length_; }
    // 90 kHz ticks one copy lasts.
    int64_t LoopTicks() const { return loopTicks_; }

    // Copies length bytes at position into out; the bytes past the end are not touched.
    size_t Read(int64_t position, uint8_t* out, size_t length) const
    {
        if (format_ == ELEMENTARY)
            return ReadElementary(position, out, length);
        std::vector<uint8_t> unit(unit_);
        size_t done = 0;
        while (done < length && position < length_) {
            const int64_t index = position / int64_t(unit_);
            const size_t offset = static_cast<size_t>(position % int64_t(unit_));
            MakeUnit(index, unit.data());
            const size_t n = std::min<size_t>({unit_ - offset, length - done, static_cast<size_t>(length_ - position)});
            std::memcpy(out + done, unit.data() + offset, n);
            done += n;
            position += static_cast<int64_t>(n);
        }
        return done;
    }

private:
    // Where a unit keeps its system clock (a transport packet's PCR, a pack's SCR) and the time
    // stamps of the PES packets that start in it, as offsets in the unit (0 for none).
    struct Stamp {
        size_t offset;
        bool videoPts;
    };
    struct Layout {
        size_t pcr = 0;
        size_t scr = 0;
        std::vector<Stamp> stamps;
    };

    static int64_t ReadStamp(const uint8_t* p)
    {
        return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
               (p[4] >> 1);
    }
    static void WriteStamp(uint8_t* p, int64_t v)
    {
        p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((v >> 29) & 0x0E));
        p[1] = static_cast<uint8_t>(v >> 22);
        p[2] = static_cast<uint8_t>((p[2] & 0x01) | ((v >> 14) & 0xFE));
        p[3] = static_cast<uint8_t>(v >> 7);
        p[4] = static_cast<uint8_t>((p[4] & 0x01) | ((v << 1) & 0xFE));
    }
    // An MPEG-2 pack's SCR base, its markers and extension kept.
    static int64_t ReadScr(const uint8_t* c)
    {
        return (int64_t(c[0] >> 3) & 7) << 30 | int64_t(c[0] & 3) << 28 | int64_t(c[1]) << 20 | int64_t(c[2] >> 3) << 15 |
               int64_t(c[2] & 3) << 13 | int64_t(c[3]) << 5 | (c[4] >> 3);
    }
    static void WriteScr(uint8_t* c, int64_t v)
    {
        c[0] = static_cast<uint8_t>((c[0] & 0xC4) | ((v >> 27) & 0x38) | ((v >> 28) & 3));
        c[1] = static_cast<uint8_t>(v >> 20);
        c[2] = static_cast<uint8_t>((c[2] & 0x04) | ((v >> 12) & 0xF8) | ((v >> 13) & 3));
        c[3] = static_cast<uint8_t>(v >> 5);
        c[4] = static_cast<uint8_t>((c[4] & 0x07) | ((v << 3) & 0xF8));
    }
    static int64_t ReadPcr(const uint8_t* c)
    {
        return int64_t(c[0]) << 25 | int64_t(c[1]) << 17 | int64_t(c[2]) << 9 | int64_t(c[3]) << 1 | (c[4] >> 7);
    }
    static void WritePcr(uint8_t* c, int64_t v)
    {
        c[0] = static_cast<uint8_t>(v >> 25);
        c[1] = static_cast<uint8_t>(v >> 17);
        c[2] = static_cast<uint8_t>(v >> 9);
        c[3] = static_cast<uint8_t>(v >> 1);
        c[4] = static_cast<uint8_t>((c[4] & 0x7F) | ((v & 1) << 7));
    }

    // The stamps of an MPEG-2 PES header at p (n bytes of the unit from there), at offset at.
    static void FindPesStamps(const uint8_t* p, size_t n, size_t at, Layout* l)
    {
        if (n < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] < 0xBD || p[3] == 0xBE || p[3] == 0xBF ||
            (p[6] & 0xC0) != 0x80)
            return;
        const int flags = p[7] >> 6;
        const bool video = p[3] >= 0xE0 && p[3] <= 0xEF;
        if (flags & 2)
            l->stamps.push_back({at + 9, video});
        if (flags == 3 && n >= 19)
            l->stamps.push_back({at + 14, false});
    }

    Layout Find(const uint8_t* p) const { return format_ == TRANSPORT ? FindInPacket(p) : FindInPack(p); }

    static Layout FindInPacket(const uint8_t* p)
    {
        Layout l;
        const int afc = (p[3] >> 4) & 3;
        size_t payload = 4;
        if (afc & 2) {
            const size_t afLength = p[4];
            if (afLength > 0 && (p[5] & 0x10) && afLength >= 7)
                l.pcr = 6;
            payload = 5 + afLength;
        }
        if ((afc & 1) && (p[1] & 0x40) && payload < 188)
            FindPesStamps(p + payload, 188 - payload, payload, &l);
        return l;
    }

    static Layout FindInPack(const uint8_t* p)
    {
        Layout l;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA || (p[4] & 0xC0) != 0x40)
            return l;
        l.scr = 4;
        size_t at = 14 + (p[13] & 7);
        while (at + 6 <= 2048 && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) {
            FindPesStamps(p + at, 2048 - at, at, &l);
            at += 6 + (size_t(p[at + 4]) << 8 | p[at + 5]);
        }
        return l;
    }

    void Measure()
    {
        int64_t first = -1, last = -1, previous = -1, step = 0;
        for (size_t at = 0; at + unit_ <= base_.size(); at += unit_) {
            const uint8_t* p = base_.data() + at;
            if (format_ == TRANSPORT && (p[3] & 0x10))
                payloadPackets_[(p[1] & 0x1F) << 8 | p[2]]++;
            for (const Stamp& s : Find(p).stamps) {
                if (!s.videoPts)
                    continue;
                const int64_t t = ReadStamp(p + s.offset);
                if (first < 0 || t < first)
                    first = t;
                if (t > last)
                    last = t;
                if (previous >= 0 && t > previous && (step == 0 || t - previous < step))
                    step = t - previous;
                previous = t;
            }
        }
        // One copy lasts from its first picture to the end of its last.
        loopTicks_ = first < 0 ? 0 : last - first + step;
    }

    void MakeUnit(int64_t index, uint8_t* unit) const
    {
        const int64_t unitsPerLoop = int64_t(base_.size() / unit_);
        const int64_t loop = index / unitsPerLoop;
        std::memcpy(unit, base_.data() + (index % unitsPerLoop) * int64_t(unit_), unit_);
        if (loop == 0)
            return;
        if (format_ == TRANSPORT) {
            const auto count = payloadPackets_.find((unit[1] & 0x1F) << 8 | unit[2]);
            if (count != payloadPackets_.end()) {
                const int cc = (unit[3] + int(loop * count->second)) & 15;
                unit[3] = static_cast<uint8_t>((unit[3] & 0xF0) | cc);
            }
        }
        const int64_t shift = loop * loopTicks_;
        const Layout l = Find(unit);
        for (const Stamp& s : l.stamps)
            WriteStamp(unit + s.offset, (ReadStamp(unit + s.offset) + shift) % PERIOD_33);
        if (l.pcr)
            WritePcr(unit + l.pcr, (ReadPcr(unit + l.pcr) + shift) % PERIOD_33);
        if (l.scr)
            WriteScr(unit + l.scr, (ReadScr(unit + l.scr) + shift) % PERIOD_33);
    }

    // Bare video: where its GOP headers keep their time codes (the four bytes after the start
    // code), how many pictures a copy holds and how many a time-code second counts.
    void MeasureTimeCodes()
    {
        static const int PER_SECOND[16] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
        static const int RATE[16][2] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1},     {30000, 1001},
                                        {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
        const uint8_t* p = base_.data();
        int64_t pictures = 0;
        int code = 0;
        for (size_t at = 0; at + 8 <= base_.size(); at++) {
            if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
                continue;
            if (p[at + 3] == 0x00)
                pictures++;
            else if (p[at + 3] == 0xB8)
                timeCodes_.push_back(at + 4);
            else if (p[at + 3] == 0xB3 && code == 0)
                code = p[at + 7] & 15;
        }
        loopPictures_ = pictures;
        perSecond_ = PER_SECOND[code];
        loopTicks_ = perSecond_ == 0 ? 0 : pictures * 90000 * RATE[code][1] / RATE[code][0];
    }

    // A GOP header's time code (non-drop-frame, as the fixtures' are) moved on by loop copies.
    uint32_t MovedTimeCode(size_t offset, int64_t loop) const
    {
        const uint8_t* b = base_.data() + offset;
        const uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        const int64_t seconds = ((v >> 26) & 31) * 3600 + ((v >> 20) & 63) * 60 + ((v >> 13) & 63);
        const int64_t n = seconds * perSecond_ + ((v >> 7) & 63) + loop * loopPictures_;
        const int64_t s = n / perSecond_;
        const uint32_t fields = uint32_t(s / 3600 % 24) << 26 | uint32_t(s / 60 % 60) << 20 | uint32_t(s % 60) << 13 |
                                uint32_t(n % perSecond_) << 7;
        const uint32_t kept = (1u << 31) | (1u << 19) | 0x7F; // drop frame, marker, flags
        return (v & kept) | fields;
    }

    size_t ReadElementary(int64_t position, uint8_t* out, size_t length) const
    {
        const int64_t size = static_cast<int64_t>(base_.size());
        size_t done = 0;
        while (done < length && position < length_) {
            const int64_t loop = position / size;
            const size_t offset = static_cast<size_t>(position % size);
            const size_t n =
                std::min<size_t>({base_.size() - offset, length - done, static_cast<size_t>(length_ - position)});
            std::memcpy(out + done, base_.data() + offset, n);
            // The time codes whose bytes lie in the piece copied.
            const auto first = std::lower_bound(timeCodes_.begin(), timeCodes_.end(), offset < 3 ? 0 : offset - 3);
            for (auto tc = first; loop > 0 && perSecond_ > 0 && tc != timeCodes_.end() && *tc < offset + n; ++tc) {
                const uint32_t v = MovedTimeCode(*tc, loop);
                for (size_t i = 0; i < 4; i++)
                    if (*tc + i >= offset && *tc + i < offset + n)
                        out[done + *tc + i - offset] = static_cast<uint8_t>(v >> (24 - 8 * i));
            }
            done += n;
            position += static_cast<int64_t>(n);
        }
        return done;
    }

    std::vector<uint8_t> base_;
    Format format_;
    size_t unit_;
    int64_t length_ = 0;
    int64_t loopTicks_ = 0;
    std::map<int, int64_t> payloadPackets_;
    std::vector<size_t> timeCodes_;
    int64_t loopPictures_ = 0;
    int64_t perSecond_ = 0;
};
