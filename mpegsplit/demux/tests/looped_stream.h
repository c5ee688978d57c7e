// A long transport stream made cheaply from a short one: the short stream played again and again,
// each copy with its time stamps, program clocks and continuity counters moved on so that the
// whole reads as one continuous recording. Bytes are made as they are read, so a stream of a
// gigabyte costs the memory of its base.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class CLoopedTransportStream {
public:
    static constexpr size_t PACKET = 188;
    static constexpr int64_t PERIOD_33 = int64_t(1) << 33;

    // base: whole 188-byte packets; length: the bytes of the long stream (cut at a packet).
    CLoopedTransportStream(std::vector<uint8_t> base, int64_t length) : base_(std::move(base))
    {
        base_.resize(base_.size() / PACKET * PACKET);
        length_ = base_.empty() ? 0 : length / int64_t(PACKET) * int64_t(PACKET);
        Measure();
    }

    int64_t Length() const { return length_; }
    // 90 kHz ticks one copy lasts.
    int64_t LoopTicks() const { return loopTicks_; }

    // Copies length bytes at position into out; the bytes past the end are not touched.
    size_t Read(int64_t position, uint8_t* out, size_t length) const
    {
        size_t done = 0;
        while (done < length && position < length_) {
            const int64_t index = position / PACKET;
            const size_t offset = static_cast<size_t>(position % PACKET);
            uint8_t packet[PACKET];
            MakePacket(index, packet);
            const size_t n = std::min<size_t>({PACKET - offset, length - done, static_cast<size_t>(length_ - position)});
            std::memcpy(out + done, packet + offset, n);
            done += n;
            position += static_cast<int64_t>(n);
        }
        return done;
    }

private:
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

    // Where a packet keeps its program clock and its PES time stamps, or 0 for none.
    struct Layout {
        size_t pcr = 0;
        size_t pts = 0;
        size_t dts = 0;
    };
    static Layout Find(const uint8_t* p)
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
        if (!(afc & 1) || !(p[1] & 0x40) || payload + 14 > PACKET)
            return l;
        const uint8_t* pes = p + payload;
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xBD || pes[3] == 0xBE || pes[3] == 0xBF)
            return l;
        const int flags = pes[7] >> 6;
        if (flags & 2)
            l.pts = payload + 9;
        if (flags == 3 && payload + 19 <= PACKET)
            l.dts = payload + 14;
        return l;
    }

    void Measure()
    {
        int64_t first = -1, last = -1, previous = -1, step = 0;
        for (size_t at = 0; at + PACKET <= base_.size(); at += PACKET) {
            const uint8_t* p = base_.data() + at;
            const int pid = (p[1] & 0x1F) << 8 | p[2];
            if (p[3] & 0x10)
                payloadPackets_[pid]++;
            const Layout l = Find(p);
            const uint8_t* pes = p + (l.pts ? l.pts - 9 : 0);
            if (l.pts && pes[3] >= 0xE0 && pes[3] <= 0xEF) {
                const int64_t t = ReadStamp(p + l.pts);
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

    void MakePacket(int64_t index, uint8_t* packet) const
    {
        const int64_t packetsPerLoop = int64_t(base_.size() / PACKET);
        const int64_t loop = index / packetsPerLoop;
        std::memcpy(packet, base_.data() + (index % packetsPerLoop) * PACKET, PACKET);
        if (loop == 0)
            return;
        const int pid = (packet[1] & 0x1F) << 8 | packet[2];
        const auto count = payloadPackets_.find(pid);
        if (count != payloadPackets_.end()) {
            const int cc = (packet[3] + int(loop * count->second)) & 15;
            packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | cc);
        }
        const int64_t shift = loop * loopTicks_;
        const Layout l = Find(packet);
        if (l.pts)
            WriteStamp(packet + l.pts, (ReadStamp(packet + l.pts) + shift) % PERIOD_33);
        if (l.dts)
            WriteStamp(packet + l.dts, (ReadStamp(packet + l.dts) + shift) % PERIOD_33);
        if (l.pcr) {
            uint8_t* c = packet + l.pcr;
            int64_t base = int64_t(c[0]) << 25 | int64_t(c[1]) << 17 | int64_t(c[2]) << 9 | int64_t(c[3]) << 1 | (c[4] >> 7);
            base = (base + shift) % PERIOD_33;
            c[0] = static_cast<uint8_t>(base >> 25);
            c[1] = static_cast<uint8_t>(base >> 17);
            c[2] = static_cast<uint8_t>(base >> 9);
            c[3] = static_cast<uint8_t>(base >> 1);
            c[4] = static_cast<uint8_t>((c[4] & 0x7F) | ((base & 1) << 7));
        }
    }

    std::vector<uint8_t> base_;
    int64_t length_ = 0;
    int64_t loopTicks_ = 0;
    std::map<int, int64_t> payloadPackets_;
};
