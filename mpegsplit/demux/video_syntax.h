// The MPEG-1/2 video layer of the framework: the video header syntaxes, the detector of bare video,
// the video parser context, the video syntax component that raises each header as one of the video
// event kinds, and the demultiplexer of a bare video elementary stream.
#pragma once

#include <cstdint>

#include "mpegsplit/demux/demux_link.h"
#include "mpegsplit/demux/demuxer.h"
#include "mpegsplit/demux/header_record.h"

// The kinds a video syntax component raises. Kind 14 is unused.
enum VideoEventKind {
    VIDEO_EVENT_NONE = 0,
    VIDEO_EVENT_SEQUENCE_HEADER = 1,
    VIDEO_EVENT_GOP_HEADER = 2,
    VIDEO_EVENT_PICTURE_HEADER = 3,
    VIDEO_EVENT_SEQUENCE_EXTENSION = 4,
    VIDEO_EVENT_PICTURE_CODING_EXTENSION = 5,
    VIDEO_EVENT_SEQUENCE_DISPLAY_EXTENSION = 6,
    VIDEO_EVENT_QUANT_MATRIX_EXTENSION = 7,
    VIDEO_EVENT_SEQUENCE_SCALABLE_EXTENSION = 8,
    VIDEO_EVENT_PICTURE_DISPLAY_EXTENSION = 9,
    VIDEO_EVENT_PICTURE_SPATIAL_SCALABLE_EXTENSION = 10,
    VIDEO_EVENT_PICTURE_TEMPORAL_SCALABLE_EXTENSION = 11,
    VIDEO_EVENT_SLICE = 12,
    VIDEO_EVENT_USER_DATA = 13,
    VIDEO_EVENT_KIND_COUNT = 15,
};

// Bytes from a start code to the last field any video header syntax reads.
constexpr uint32_t VIDEO_HEADER_MAX_BYTES = 11;

// Every syntax: Parse checks the start pattern first and leaves the object unchanged when it does
// not match (or is not all in hand); after a match it resets the object and fills it, and answers
// whether the header is valid. A header whose fields are not all in hand is not valid.

class CSequenceHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::SEQUENCE_HEADER;
    void Reset() { *this = CSequenceHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    int horizontal_size = 0;
    int vertical_size = 0;
    int aspect_code = 0;
    int frame_rate_code = 0;
    uint32_t aspect_x = 0;
    uint32_t aspect_y = 0;
    double frame_rate = 0;
    uint32_t time_per_frame = 0; // 100 ns
    uint32_t bit_rate_value = 0;
    uint32_t bit_rate = 0;       // bits per second
    bool valid = false;
};

class CGopHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::GOP_HEADER;
    void Reset() { *this = CGopHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int pictures = 0;
    int64_t time_code = 0; // seconds
    bool drop_frame_flag = false;
    bool closed_gop = false;
    bool broken_link = false;
    bool valid = false;
};

enum PictureCodingType { PICTURE_I = 1, PICTURE_P = 2, PICTURE_B = 3, PICTURE_D = 4 };

class CPictureHeaderSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PICTURE_HEADER;
    void Reset() { *this = CPictureHeaderSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    int temporal_reference = 0;
    int picture_coding_type = 0; // 1 I, 2 P, 3 B, 4 D; 0 for any other code
    int vbv_delay = 0;
    bool valid = false;
};

class CSequenceExtensionSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::SEQUENCE_EXTENSION;
    void Reset() { *this = CSequenceExtensionSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    int profile = 0;
    int level = 0;
    bool progressive_sequence = false;
    int chroma_format = 0;
    bool valid = false;
};

class CPictureCodingExtensionSyntax {
public:
    static constexpr HeaderType TYPE = HeaderType::PICTURE_CODING_EXTENSION;
    void Reset() { *this = CPictureCodingExtensionSyntax(); }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return valid; }

    int f_code[4] = {};
    int intra_dc_precision = 0;
    int picture_structure = 0;
    bool top_field_first = false;
    bool frame_pred_frame_dct = false;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool repeat_first_field = false;
    bool chroma_420_type = false;
    bool progressive_frame = false;
    bool composite_display_flag = false;
    bool valid = false;
};

// A header whose presence is all that is kept: an extension by its id, user data, a slice.
template <HeaderType Type>
class CPresenceSyntax {
public:
    static constexpr HeaderType TYPE = Type;
    void Reset() { present = false; }
    bool Parse(const uint8_t* at, uint32_t available);
    bool IsValid() const { return present; }

    bool present = false;
};

// True when the data holds a valid sequence header (aspect code 1-14, frame-rate code 1-8) and a
// slice start code, in either order.
bool DetectVideoElementaryStream(const uint8_t* data, uint32_t length);

// The video headers at start-code candidates. Parse recognises a header when its start pattern
// matches, valid or not: the receivers ask the record's syntax whether it is valid.
class CVideoParserContext : public CParserContext {
public:
    ParseResult Parse(const uint8_t* at, uint32_t available, int64_t position) override;
    void Reset() override;

private:
    template <class Syntax>
    ParseResult Take(Syntax& syntax, const uint8_t* at, uint32_t available, int64_t position);

    CSequenceHeaderSyntax sequence_;
    CGopHeaderSyntax gop_;
    CSequenceExtensionSyntax sequenceExtension_;
    CPictureHeaderSyntax picture_;
    CPictureCodingExtensionSyntax pictureCoding_;
    CPresenceSyntax<HeaderType::SEQUENCE_DISPLAY_EXTENSION> sequenceDisplay_;
    CPresenceSyntax<HeaderType::QUANT_MATRIX_EXTENSION> quantMatrix_;
    CPresenceSyntax<HeaderType::SEQUENCE_SCALABLE_EXTENSION> sequenceScalable_;
    CPresenceSyntax<HeaderType::PICTURE_DISPLAY_EXTENSION> pictureDisplay_;
    CPresenceSyntax<HeaderType::PICTURE_SPATIAL_SCALABLE_EXTENSION> pictureSpatial_;
    CPresenceSyntax<HeaderType::PICTURE_TEMPORAL_SCALABLE_EXTENSION> pictureTemporal_;
    CPresenceSyntax<HeaderType::USER_DATA> userData_;
    CPresenceSyntax<HeaderType::SLICE> slice_;
    CHeaderEventRecord record_;
};

// The video syntax component: raises every video header it is handed as its video event kind.
class CPvaVideoComponent : public CDemuxComponent {
public:
    CPvaVideoComponent();
    // A registered heap component (disposing of it deletes it), with a copy of the sequence header
    // it is made for when one is given; null without memory.
    static CPvaVideoComponent* Create(const CSequenceHeaderSyntax* sequence);

    // DispatchVideoHeader: raises the record's kind; a slice sets the span to 1.
    int OnHeader(CHeaderEventRecord* record, uint32_t* span) override;
    const CSequenceHeaderSyntax& SequenceHeader() const { return sequence_; }
    static int KindOf(HeaderType type);

private:
    CSequenceHeaderSyntax sequence_;
};

// Top component of a bare video stream: nothing is raised before the first sequence header, which
// makes the video syntax component that every header reaches from then on, that one included.
class CVideoEsComponent : public CDemuxComponent {
public:
    CVideoEsComponent() : CDemuxComponent("MPEG video elementary stream") {}
    int OnHeader(CHeaderEventRecord* record, uint32_t* span) override;
    CPvaVideoComponent* GetVideoChild() const { return child_; }

private:
    CPvaVideoComponent* child_ = nullptr;
};

class CVideoEsDemuxer : public CFormatDemuxer<CStartCodeScanner, CVideoParserContext, CVideoEsComponent, CVideoEsLink> {
public:
    CVideoEsDemuxer() : CFormatDemuxer(VIDEO_HEADER_MAX_BYTES) {}
};
