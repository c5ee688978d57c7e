// Any bytes through the scan-and-seek framework: the probe, then read steps to the end with a
// listener on every stream the router makes, a reposition into the middle and more steps; and
// the same bytes fed to one format's demultiplexer chosen by the input, whatever the probe said.
// The first byte chooses how the source hands out its bytes (whole, within 64 KiB blocks, random
// short pieces), the format and whether to reposition; the rest is the source. The source reads
// from its own heap copy of exactly those bytes, so a parse that reads past them is caught.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mpegsplit/demux/tests/demux_harness.h"

namespace {

const DemuxKind FORMATS[] = {DEMUX_PROGRAM_STREAM, DEMUX_PVA, DEMUX_MPEG1_SYSTEM, DEMUX_TRANSPORT_STREAM,
                             DEMUX_VIDEO_ES};

volatile int64_t g_sink;

// Reads every field it is handed.
class CTouchingListener : public CStreamProbeBase {
public:
    using CStreamProbeBase::CStreamProbeBase;
    void OnPacket(int64_t position, int64_t pts, int subStreamId) override { g_sink = position + pts + subStreamId; }
    void OnPicture(int64_t position, const CPictureHeaderSyntax& p, int64_t pts) override
    {
        g_sink = position + pts + p.temporal_reference + p.picture_coding_type + p.IsValid();
    }
    void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& h) override
    {
        g_sink = position + h.time_per_frame + h.bit_rate + h.horizontal_size + h.IsValid();
    }
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& h) override { g_sink = position + h.time_code + h.IsValid(); }
    void OnSequenceExtension(int64_t position, const CSequenceExtensionSyntax& h) override
    {
        g_sink = position + h.progressive_sequence + h.IsValid();
    }
    void OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& h) override
    {
        g_sink = position + h.repeat_first_field + h.top_field_first + h.progressive_frame;
    }
};

typedef CListenersOnEveryOutput<CTouchingListener> CListeners;

void ReadToTheEnd(CDemuxContainer& c, CListeners& listeners, size_t length)
{
    // A step that does not end the reading reads at least one byte.
    for (size_t i = 0; i <= length + 2; ++i) {
        const int r = c.ReadStep();
        listeners.Cover();
        if (r != READ_STEP_MORE)
            return;
    }
    __builtin_trap(); // the reading never ended
}

void Run(CDemuxContainer& c, size_t length, bool reposition)
{
    CListeners listeners(c.Router());
    ReadToTheEnd(c, listeners, length);
    c.Router().QueryAllOutputs();
    if (reposition) {
        c.Reset(static_cast<int64_t>(length / 2));
        ReadToTheEnd(c, listeners, length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const ReadPattern pattern = static_cast<ReadPattern>((mode & 3) % 3);
    const bool reposition = (mode & 4) != 0;
    {
        CDemuxContainer c;
        if (c.ProbeFormat(std::make_unique<CPatternSource>(bytes, pattern, mode)) == S_OK)
            Run(c, bytes.size(), reposition);
    }
    {
        const DemuxKind kind = FORMATS[(mode >> 3) % 5];
        CDemuxContainer c;
        if (c.OpenAs(std::make_unique<CPatternSource>(bytes, pattern, mode), kind, mode & 0x80 ? 204 : 188) == S_OK)
            Run(c, bytes.size(), reposition);
    }
    return 0;
}
