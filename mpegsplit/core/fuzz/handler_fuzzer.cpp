// Arbitrary bytes through the stream handlers: the video handler counting and cutting pictures
// after a seek, and the audio handler resynchronising on MPEG audio and AC-3 headers. The input
// arrives in pieces, each in a heap buffer of exactly its length that lives as long as the
// handler may point into it; every delivered byte must lie inside one of them and is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mpegsplit/core/stream_handlers.h"

namespace {

volatile uint32_t g_sink;

class CheckingOutput : public IHandlerOutput {
public:
    HRESULT DeliverBytes(const BYTE* data, LONG count, REFERENCE_TIME) override
    {
        Check(data, count);
        return S_OK;
    }
    void* HoldBytes(const BYTE* data, LONG count) override
    {
        Check(data, count);
        held_++;
        return new int(0);
    }
    void DeliverHeld(void* token, REFERENCE_TIME) override { ReleaseHeld(token); }
    void ReleaseHeld(void* token) override
    {
        if (held_-- <= 0)
            __builtin_trap(); // a token given back twice
        delete static_cast<int*>(token);
    }
    void AddPiece(const BYTE* p, size_t n) { pieces_.push_back({p, n}); }
    int Held() const { return held_; }

private:
    void Check(const BYTE* data, LONG count)
    {
        if (count <= 0)
            __builtin_trap(); // nothing empty or negative goes out
        const size_t n = static_cast<size_t>(count);
        for (const auto& piece : pieces_) {
            if (data >= piece.first && data + n <= piece.first + piece.second) {
                uint32_t sum = 0;
                for (size_t i = 0; i < n; ++i)
                    sum += data[i];
                g_sink = g_sink + sum;
                return;
            }
        }
        __builtin_trap(); // bytes that lie in no payload
    }

    std::vector<std::pair<const BYTE*, size_t>> pieces_;
    int held_ = 0;
};

uint32_t Take(const uint8_t*& data, size_t& size, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes && size > 0; ++i, ++data, --size)
        v = v << 8 | *data;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t control = Take(data, size, 4);
    const VideoSeekState seek = {static_cast<int8_t>(control >> 24), (control >> 16) & 3, (control >> 8) & 15,
                                 control & 15};
    CheckingOutput out;
    std::vector<std::unique_ptr<BYTE[]>> buffers;
    {
        CVideoStreamHandler video(&out);
        CAudioResyncHandler audio(&out);
        video.Configure(1, seek, 400000);
        video.SetRate((control & 0x30) ? 1.0 : 0.5);
        // The audio handler keeps the format of the first header it finds.
        Mpeg1WaveFormatRecord mpeg;
        Ac3WaveFormatRecord ac3;
        if (ParseMpegAudioHeader(data, size, &mpeg) >= 0)
            audio.LearnFormat(AUDIO_RESYNC_MPEG, reinterpret_cast<const BYTE*>(&mpeg), sizeof mpeg);
        else if (ParseAc3Header(data, size, &ac3) >= 0)
            audio.LearnFormat(AUDIO_RESYNC_AC3, reinterpret_cast<const BYTE*>(&ac3), sizeof ac3);
        bool first = true;
        while (size > 0) {
            size_t n = 1 + Take(data, size, 2) % 700;
            if (size == 0)
                break;
            if (n > size)
                n = size;
            buffers.emplace_back(new BYTE[n]);
            std::memcpy(buffers.back().get(), data, n);
            out.AddPiece(buffers.back().get(), n);
            const BYTE* piece = buffers.back().get();
            video.Receive(piece, static_cast<LONG>(n), first ? 0 : MAX_TIME, first);
            audio.Receive(piece, static_cast<LONG>(n), 0, (n & 1) != 0);
            if ((n & 0x3F) == 0x3F)
                video.DeliverPending();
            first = false;
            data += n;
            size -= n;
        }
        video.DiscardPending();
        if (out.Held() != 0)
            __builtin_trap(); // a held piece left behind
    }
    return 0;
}
