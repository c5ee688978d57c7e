// What a parser context hands a component for each header it recognised: the kind of header, its
// position in the source, one value that goes with it and the parsed syntax object.
#pragma once

#include <cstdint>

enum class HeaderType : uint8_t {
    NONE = 0,
    // Video elementary stream
    SEQUENCE_HEADER,
    GOP_HEADER,
    PICTURE_HEADER,
    SEQUENCE_EXTENSION,
    PICTURE_CODING_EXTENSION,
    SEQUENCE_DISPLAY_EXTENSION,     // extension id 2
    QUANT_MATRIX_EXTENSION,         // 3
    SEQUENCE_SCALABLE_EXTENSION,    // 5
    PICTURE_DISPLAY_EXTENSION,      // 7
    PICTURE_SPATIAL_SCALABLE_EXTENSION,  // 9
    PICTURE_TEMPORAL_SCALABLE_EXTENSION, // 10
    USER_DATA,
    SLICE,
    // System layers
    PACK_HEADER,
    SYSTEM_HEADER,
    PES_HEADER,
    MPEG1_PACK_HEADER,
    MPEG1_PACKET_HEADER,
    TS_PACKET,
    PAT_SECTION,
    PMT_SECTION,
    PVA_PACKET,
};

// Every header syntax names its type so that a record can hand it back typed.
class CHeaderEventRecord {
public:
    template <class Syntax>
    CHeaderEventRecord* Set(const Syntax& syntax, int64_t position, int64_t value = -1, uint32_t extra = 0)
    {
        type_ = Syntax::TYPE;
        header_ = &syntax;
        position_ = position;
        value_ = value;
        extra_ = extra;
        data_ = nullptr;
        available_ = 0;
        return this;
    }

    // The bytes at the header's first byte, as the parser context had them in hand.
    CHeaderEventRecord* SetBytes(const uint8_t* data, uint32_t available)
    {
        data_ = data;
        available_ = available;
        return this;
    }

    HeaderType Type() const { return type_; }
    const uint8_t* Data() const { return data_; }
    uint32_t Available() const { return available_; }
    int64_t Position() const { return position_; }
    void SetPosition(int64_t position) { position_ = position; }
    // The time stamp of a picture (90 kHz, -1 when it has none); otherwise what the context chose.
    int64_t Value() const { return value_; }
    void SetValue(int64_t value) { value_ = value; }
    uint32_t Extra() const { return extra_; }

    // The syntax object when the record holds one of that type, else null.
    template <class Syntax>
    const Syntax* As() const
    {
        return type_ == Syntax::TYPE ? static_cast<const Syntax*>(header_) : nullptr;
    }

private:
    HeaderType type_ = HeaderType::NONE;
    const void* header_ = nullptr;
    int64_t position_ = 0;
    int64_t value_ = -1;
    uint32_t extra_ = 0;
    const uint8_t* data_ = nullptr;
    uint32_t available_ = 0;
};
