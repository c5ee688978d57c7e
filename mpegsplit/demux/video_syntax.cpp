/*
 * Parses MPEG-1/2 video headers from the bytes at a start code and turns them into events.
 * CVideoParserContext::Parse picks a syntax by the code byte, and for 0xB5 by the extension id in
 * the next byte's high nibble. It fills that syntax through Take and sets its record from the
 * syntax and the source position. CVideoEsComponent waits for a sequence header, makes one
 * CPvaVideoComponent from it, and from then on hands every record to that child, which maps the
 * header type to a video event kind and raises it. DetectVideoElementaryStream separately scans a
 * block for a valid sequence header and a slice start code.
 */
#include "mpegsplit/demux/video_syntax.h"

#include <new>

#include "mpegsplit/core/mpeg_headers.h"

namespace {

// Needs all four bytes in hand: the 00 00 01 prefix and the code byte.
bool IsStartCode(const uint8_t* at, uint32_t available, uint8_t code)
{
    return available >= 4 && at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] == code;
}

// The extension id is the high nibble of the byte after the 0xB5 code, so five bytes must be in
// hand; an id of -1 never matches.
bool IsExtension(const uint8_t* at, uint32_t available, int id)
{
    return available >= 5 && IsStartCode(at, available, 0xB5) && (at[4] >> 4) == id;
}

// A frame rate kept as a fraction, so rates such as 30000/1001 stay exact until they are divided.
struct FrameRate {
    uint32_t num;
    uint32_t den;
};
// frame_rate_value of the frame-rate codes 1-8 (ISO/IEC 13818-2 table 6-4).
constexpr FrameRate FRAME_RATES[9] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1},      {30000, 1001},
                                      {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};

} // namespace

bool CSequenceHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsStartCode(at, available, 0xB3))
        return false;
    // The reset comes once the start code matches, so a header cut short after it returns false
    // with every field cleared.
    Reset();
    if (available < VIDEO_HEADER_MAX_BYTES)
        return false;
    // Width and height are twelve bits each across three bytes: at[4]=0x2D, at[5]=0x02, at[6]=0x40
    // give 720 by 576.
    horizontal_size = at[4] << 4 | at[5] >> 4;
    vertical_size = (at[5] & 15) << 8 | at[6];
    aspect_code = at[7] >> 4;
    // Aspect codes 0 and 15 are rejected before the aspect ratio is worked out, which leaves the
    // header invalid.
    if (aspect_code == 0 || aspect_code == 15)
        return false;
    Mpeg2PictureAspect(aspect_code, &aspect_x, &aspect_y);
    frame_rate_code = at[7] & 15;
    // Codes outside 1-8 are rejected before FRAME_RATES is indexed, so the index stays inside the
    // table.
    if (frame_rate_code == 0 || frame_rate_code > 8)
        return false;
    const FrameRate& r = FRAME_RATES[frame_rate_code];
    frame_rate = static_cast<double>(r.num) / r.den;
    // The product is taken in 64 bits because 10,000,000 times 1001 overflows 32: code 4 gives
    // 10,010,000,000 / 30000 = 333666 units of 100 ns, and code 3 gives 400000.
    time_per_frame = static_cast<uint32_t>(uint64_t{10000000} * r.den / r.num);
    // The 18-bit value spans at[8], at[9] and the top two bits of at[10]; the rate counts units of
    // 400 bit/s.
    bit_rate_value = static_cast<uint32_t>(at[8]) << 10 | static_cast<uint32_t>(at[9]) << 2 | at[10] >> 6;
    bit_rate = bit_rate_value * 400u; // at most 104,857,200
    valid = true;
    return true;
}

bool CGopHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsStartCode(at, available, 0xB8))
        return false;
    Reset();
    // Eight bytes cover the time code and the two flags after it.
    if (available < 8)
        return false;
    // The time code packs the drop flag, 5 bits of hours, 6 of minutes, a marker bit, 6 of seconds
    // and 6 of pictures across at[4] to at[7].
    drop_frame_flag = (at[4] >> 7) != 0;
    hours = (at[4] >> 2) & 31;
    minutes = (at[4] & 3) << 4 | at[5] >> 4;
    const bool marker = (at[5] >> 3) & 1;
    seconds = (at[5] & 7) << 3 | at[6] >> 5;
    pictures = (at[6] & 31) << 1 | at[7] >> 7;
    closed_gop = (at[7] >> 6) & 1;
    broken_link = (at[7] >> 5) & 1;
    // Whole seconds, without the picture count: 1:02:03 gives 3723.
    time_code = int64_t{hours} * 3600 + minutes * 60 + seconds;
    // The fields are filled even when out of range, and only valid tells receivers whether to use
    // them; a zero marker bit also makes the header invalid.
    valid = hours < 24 && minutes < 60 && seconds < 60 && pictures < 60 && marker;
    return valid;
}

bool CPictureHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsStartCode(at, available, 0x00))
        return false;
    Reset();
    if (available < 8)
        return false;
    // temporal_reference is ten bits (all of at[4] and the top two of at[5]); the three-bit coding
    // type follows it.
    temporal_reference = at[4] << 2 | at[5] >> 6;
    const int type = (at[5] >> 3) & 7;
    // Coding types 0, 5, 6 and 7 are stored as 0, which makes the picture header invalid.
    picture_coding_type = type >= PICTURE_I && type <= PICTURE_D ? type : 0;
    // vbv_delay is 16 bits: the low three of at[5], all of at[6] and the top five of at[7].
    vbv_delay = (at[5] & 7) << 13 | at[6] << 5 | at[7] >> 3;
    valid = picture_coding_type != 0;
    return valid;
}

bool CSequenceExtensionSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsExtension(at, available, 1))
        return false;
    Reset();
    if (available < 6)
        return false;
    // Only profile codes 1-5 are kept; any other code leaves profile 0 without making the
    // extension invalid.
    const int profileCode = at[4] & 7;
    if (profileCode >= 1 && profileCode <= 5)
        profile = profileCode;
    const int levelCode = at[5] >> 4;
    // Level codes 4, 6, 8 and 10 are kept as they are; code 5 sets level 5 and also profile 4,
    // replacing the profile just read; any other code leaves level 0.
    if (levelCode == 4 || levelCode == 6 || levelCode == 8 || levelCode == 10) {
        level = levelCode;
    } else if (levelCode == 5) {
        level = 5;
        profile = 4;
    }
    progressive_sequence = (at[5] >> 3) & 1;
    const int chroma = (at[5] >> 1) & 3;
    // Chroma code 0 leaves chroma_format unset, and validity rests on this field alone: codes 1-3
    // make the extension valid whatever the profile and level.
    if (chroma != 0)
        chroma_format = chroma;
    valid = chroma_format != 0;
    return valid;
}

bool CPictureCodingExtensionSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsExtension(at, available, 8))
        return false;
    Reset();
    // Nine bytes reach the byte that holds progressive_frame and composite_display_flag.
    if (available < 9)
        return false;
    // The four f_codes are consecutive nibbles, from the low half of at[4] to the high half of
    // at[6].
    f_code[0] = at[4] & 15;
    f_code[1] = at[5] >> 4;
    f_code[2] = at[5] & 15;
    f_code[3] = at[6] >> 4;
    intra_dc_precision = (at[6] >> 2) & 3;
    picture_structure = at[6] & 3;
    top_field_first = (at[7] >> 7) & 1;
    frame_pred_frame_dct = (at[7] >> 6) & 1;
    concealment_motion_vectors = (at[7] >> 5) & 1;
    q_scale_type = (at[7] >> 4) & 1;
    intra_vlc_format = (at[7] >> 3) & 1;
    alternate_scan = (at[7] >> 2) & 1;
    repeat_first_field = (at[7] >> 1) & 1;
    chroma_420_type = at[7] & 1;
    progressive_frame = (at[8] >> 7) & 1;
    composite_display_flag = (at[8] >> 6) & 1;
    // No field is range-checked, so any extension with nine bytes in hand is valid.
    valid = true;
    return true;
}

namespace {
// The extension id each presence syntax of an extension stands for.
constexpr int ExtensionId(HeaderType type)
{
    // A type with no extension id gives -1; IsExtension compares it with a 4-bit nibble, so it can
    // never match.
    switch (type) {
    case HeaderType::SEQUENCE_DISPLAY_EXTENSION: return 2;
    case HeaderType::QUANT_MATRIX_EXTENSION: return 3;
    case HeaderType::SEQUENCE_SCALABLE_EXTENSION: return 5;
    case HeaderType::PICTURE_DISPLAY_EXTENSION: return 7;
    case HeaderType::PICTURE_SPATIAL_SCALABLE_EXTENSION: return 9;
    case HeaderType::PICTURE_TEMPORAL_SCALABLE_EXTENSION: return 10;
    default: return -1;
    }
}
} // namespace

template <HeaderType Type>
bool CPresenceSyntax<Type>::Parse(const uint8_t* at, uint32_t available)
{
    bool match;
    // The template argument fixes the branch, so each instantiation tests one pattern: the 0xB2
    // user-data code, any slice code 0x01-0xAF, or an extension by its id.
    if (Type == HeaderType::USER_DATA)
        match = IsStartCode(at, available, 0xB2);
    else if (Type == HeaderType::SLICE)
        match = available >= 4 && at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] >= 0x01 && at[3] <= 0xAF;
    else
        match = IsExtension(at, available, ExtensionId(Type));
    // A mismatch leaves present as it was; a match sets it without a Reset, so present stays true
    // until Reset is called.
    if (!match)
        return false;
    present = true;
    return true;
}

bool DetectVideoElementaryStream(const uint8_t* data, uint32_t length)
{
    bool slice = false;
    bool sequence = false;
    CSequenceHeaderSyntax header;
    // Stops nine bytes before the end, so each candidate has its code byte in hand; a sequence
    // header fewer than eleven bytes from the end still fails Parse for want of bytes.
    for (uint32_t i = 0; i + 8 < length; ++i) {
        const uint8_t* p = data + i;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1)
            continue;
        if (p[3] >= 0x01 && p[3] <= 0xAF)
            slice = true;
        else if (p[3] == 0xB3 && header.Parse(p, length - i))
            sequence = true;
        // Both flags persist across candidates, so the two may lie any distance apart within the
        // block.
        if (slice && sequence)
            return true;
    }
    return false;
}

template <class Syntax>
ParseResult CVideoParserContext::Take(Syntax& syntax, const uint8_t* at, uint32_t available, int64_t position)
{
    // The code byte has already chosen this syntax, so its start pattern always matches and Parse
    // resets and refills it; its result is not checked.
    syntax.Parse(at, available);
    current_ = record_.Set(syntax, position);
    return PARSE_RECOGNISED;
}

ParseResult CVideoParserContext::Parse(const uint8_t* at, uint32_t available, int64_t position)
{
    // Fewer than four bytes, or no 00 00 01 prefix, is not a candidate at all.
    if (available < 4 || at[0] != 0 || at[1] != 0 || at[2] != 1)
        return PARSE_NONE;
    const uint8_t code = at[3];
    // Every slice code shares one presence syntax, so the record keeps no trace of which slice
    // code it was.
    if (code >= 0x01 && code <= 0xAF)
        return Take(slice_, at, available, position);
    switch (code) {
    case 0x00: return Take(picture_, at, available, position);
    case 0xB2: return Take(userData_, at, available, position);
    case 0xB3: return Take(sequence_, at, available, position);
    case 0xB8: return Take(gop_, at, available, position);
    case 0xB5:
        // The extension id lies in the fifth byte, so with four bytes in hand the candidate is not
        // recognised; 00 00 01 B5 8x selects the picture coding extension.
        if (available < 5)
            return PARSE_NONE;
        switch (at[4] >> 4) {
        case 1: return Take(sequenceExtension_, at, available, position);
        case 2: return Take(sequenceDisplay_, at, available, position);
        case 3: return Take(quantMatrix_, at, available, position);
        case 5: return Take(sequenceScalable_, at, available, position);
        case 7: return Take(pictureDisplay_, at, available, position);
        case 8: return Take(pictureCoding_, at, available, position);
        case 9: return Take(pictureSpatial_, at, available, position);
        case 10: return Take(pictureTemporal_, at, available, position);
        // Extension ids with no syntax here, such as 4 and 6, are not recognised.
        default: return PARSE_NONE;
        }
    default: return PARSE_NONE;
    }
}

void CVideoParserContext::Reset()
{
    // Only the five syntaxes that hold fields are reset here; the presence syntaxes keep their
    // flags.
    CParserContext::Reset();
    sequence_.Reset();
    gop_.Reset();
    sequenceExtension_.Reset();
    picture_.Reset();
    pictureCoding_.Reset();
}

CPvaVideoComponent::CPvaVideoComponent() : CDemuxComponent("MPEG video syntax") {}

CPvaVideoComponent* CPvaVideoComponent::Create(const CSequenceHeaderSyntax* sequence)
{
    // A failed allocation gives null instead of throwing.
    CPvaVideoComponent* c = new (std::nothrow) CPvaVideoComponent;
    if (!c)
        return nullptr;
    c->Register();
    // Without a sequence, the component keeps a default sequence header, which is invalid.
    if (sequence)
        c->sequence_ = *sequence;
    return c;
}

// Each header type the parser context records has a kind; any other type maps to VIDEO_EVENT_NONE,
// which OnHeader reports as 0.
int CPvaVideoComponent::KindOf(HeaderType type)
{
    switch (type) {
    case HeaderType::SEQUENCE_HEADER: return VIDEO_EVENT_SEQUENCE_HEADER;
    case HeaderType::GOP_HEADER: return VIDEO_EVENT_GOP_HEADER;
    case HeaderType::PICTURE_HEADER: return VIDEO_EVENT_PICTURE_HEADER;
    case HeaderType::SEQUENCE_EXTENSION: return VIDEO_EVENT_SEQUENCE_EXTENSION;
    case HeaderType::PICTURE_CODING_EXTENSION: return VIDEO_EVENT_PICTURE_CODING_EXTENSION;
    case HeaderType::SEQUENCE_DISPLAY_EXTENSION: return VIDEO_EVENT_SEQUENCE_DISPLAY_EXTENSION;
    case HeaderType::QUANT_MATRIX_EXTENSION: return VIDEO_EVENT_QUANT_MATRIX_EXTENSION;
    case HeaderType::SEQUENCE_SCALABLE_EXTENSION: return VIDEO_EVENT_SEQUENCE_SCALABLE_EXTENSION;
    case HeaderType::PICTURE_DISPLAY_EXTENSION: return VIDEO_EVENT_PICTURE_DISPLAY_EXTENSION;
    case HeaderType::PICTURE_SPATIAL_SCALABLE_EXTENSION: return VIDEO_EVENT_PICTURE_SPATIAL_SCALABLE_EXTENSION;
    case HeaderType::PICTURE_TEMPORAL_SCALABLE_EXTENSION: return VIDEO_EVENT_PICTURE_TEMPORAL_SCALABLE_EXTENSION;
    case HeaderType::SLICE: return VIDEO_EVENT_SLICE;
    case HeaderType::USER_DATA: return VIDEO_EVENT_USER_DATA;
    default: return VIDEO_EVENT_NONE;
    }
}

int CPvaVideoComponent::OnHeader(CHeaderEventRecord* record, uint32_t* span)
{
    // ClearEvent runs first, even for a null record or one with no video kind, which returns 0
    // with nothing raised.
    ClearEvent();
    const int kind = record ? KindOf(record->Type()) : VIDEO_EVENT_NONE;
    if (kind == VIDEO_EVENT_NONE)
        return 0;
    // Only a slice writes the span, and only when the caller passed one; other kinds leave *span
    // as it was.
    if (kind == VIDEO_EVENT_SLICE && span)
        *span = 1;
    Raise(kind, record);
    return 1;
}

int CVideoEsComponent::OnHeader(CHeaderEventRecord* record, uint32_t* span)
{
    // Until a child exists, each record that yields no sequence header is dropped with 1 and
    // nothing raised; if allocation fails the sequence header is dropped too, and the next one
    // tries again.
    if (!child_) {
        const CSequenceHeaderSyntax* sequence = record ? record->As<CSequenceHeaderSyntax>() : nullptr;
        if (!sequence)
            return 1;
        child_ = CPvaVideoComponent::Create(sequence);
        if (!child_)
            return 1;
        AddChild(child_);
        Raise(SYSTEM_EVENT_NEW_CHILD, nullptr, child_);
    }
    // The sequence header that made the child is passed on to it as well, so the child also
    // handles the header that created it.
    return child_->OnHeader(record, span);
}
