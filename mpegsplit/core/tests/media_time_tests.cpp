// The saturating time helpers and the bounded reader's field decoders.
#include <gtest/gtest.h>

#include <cstring>

#include "mpegsplit/core/bit_reader.h"
#include "mpegsplit/core/media_time.h"

namespace {

// Each case gives one converter a tick count and expects 100 ns units, truncated toward zero and
// clamped. One 90 kHz tick is 111.1 units, so 1 gives 111 and -2 gives -222. 26 ticks at 27 MHz
// are 9.6 units, so they give 9. MEDIA_TIME_UNSET passes through, and inputs whose product leaves
// the range clamp to MAX_TIME or MIN_TIME.
TEST(MediaTime, ConversionsTruncateAndSaturate)
{
    struct Case {
        const char* name;
        int64_t (*convert)(int64_t);
        int64_t in;
        int64_t out;
    };
    const Case cases[] = {
        {"ptsOneSecond", TimeFrom90kHz, 90000, 10000000},
        {"ptsTruncates", TimeFrom90kHz, 1, 111},
        {"ptsNegativeTruncatesTowardZero", TimeFrom90kHz, -1 - 1, -222},
        {"pts33BitMaximum", TimeFrom90kHz, (int64_t(1) << 33) - 1, 954437176777},
        {"ptsUnsetStaysUnset", TimeFrom90kHz, MEDIA_TIME_UNSET, MEDIA_TIME_UNSET},
        {"ptsSaturates", TimeFrom90kHz, MAX_TIME / 100, MAX_TIME},
        {"ptsSaturatesBelow", TimeFrom90kHz, MIN_TIME / 100, MIN_TIME},
        {"pcrOneSecond", TimeFrom27MHz, 27000000, 10000000},
        {"pcrTruncates", TimeFrom27MHz, 26, 9},
        {"pcrUnsetStaysUnset", TimeFrom27MHz, MEDIA_TIME_UNSET, MEDIA_TIME_UNSET},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.convert(c.in), c.out) << c.name;
}

TEST(MediaTime, BytesAndTimeAtABitRate)
{
    // 1,000,000 bytes at 8,000,000 bits per second take one second, which is 10,000,000 units.
    EXPECT_EQ(BytesToTime(1000000, 8000000), 10000000);
    // A rate of 3 bits per second is below one byte per second, so no time can come back.
    EXPECT_EQ(BytesToTime(1, 3), MEDIA_TIME_UNSET); // no usable byte rate
    EXPECT_EQ(BytesToTime(MEDIA_TIME_UNSET, 8000000), MEDIA_TIME_UNSET);
    EXPECT_EQ(BytesToTime(MAX_TIME - 5, 8), MAX_TIME);
    EXPECT_EQ(TimeToBytes(10000000, 8000000), 1000000);
    EXPECT_EQ(TimeToBytes(MEDIA_TIME_UNSET, 8000000), MEDIA_TIME_UNSET);
    // One second at 8 Mbit/s is 1,000,000 bytes, so MAX_TIME converts to MAX_TIME / 10 bytes
    // rather than saturating.
    EXPECT_EQ(TimeToBytes(MAX_TIME, 8000000), MAX_TIME / 10);
    EXPECT_EQ(SaturatingAdd(MAX_TIME, 1), MAX_TIME);
    EXPECT_EQ(SaturatingSub(MIN_TIME, 1), MIN_TIME);
    // Subtracting MIN_TIME from 0 would overflow, so the saturating helper gives MAX_TIME instead.
    EXPECT_EQ(SaturatingSub(0, MIN_TIME), MAX_TIME);
}

TEST(BitReader, SectionCrcMatchesTheStandardCheckValue)
{
    const char* text = "123456789";
    // The same nine characters go through the byte-wise update and then bit by bit, most
    // significant bit first; both paths must reach the same value.
    CSectionCrc bytes;
    bytes.Update(reinterpret_cast<const uint8_t*>(text), strlen(text));
    CSectionCrc bits;
    for (const char* p = text; *p; ++p)
        for (int b = 7; b >= 0; --b)
            bits.Update((*p >> b) & 1);
    EXPECT_EQ(bytes.Value(), 0x0376E6E7u);
    EXPECT_EQ(bits.Value(), 0x0376E6E7u);
    // Check tells three outcomes apart: 1 for the expected value, 2 for its bitwise complement, 0
    // for anything else.
    EXPECT_EQ(bytes.Check(0x0376E6E7u), 1);
    EXPECT_EQ(bytes.Check(~0x0376E6E7u), 2);
    EXPECT_EQ(bytes.Check(0x0376E6E6u), 0);
}

TEST(BitReader, ReadsStopAtTheEndAndReportAnOverrun)
{
    // The second 16-bit read needs two bytes with only one left, so it returns 0, sets the overrun
    // error and leaves nothing remaining. The error stays set until ClearError, after which a
    // zero-length skip succeeds.
    const uint8_t data[] = {0x12, 0x34, 0x56};
    CBitReader r(data, sizeof data);
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(r.Error(), TS_OK);
    EXPECT_EQ(r.ReadU16(), 0);
    EXPECT_EQ(r.Error(), TS_ERROR_OVERRUN);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_FALSE(r.Skip(1));
    r.ClearError();
    EXPECT_TRUE(r.Skip(0));
    EXPECT_EQ(r.Error(), TS_OK);

    // A reader over no bytes overruns on its first read.
    CBitReader empty(nullptr, 0);
    EXPECT_EQ(empty.ReadU32(), 0u);
    EXPECT_EQ(empty.Error(), TS_ERROR_OVERRUN);
}

TEST(BitReader, StampFieldsDecodeAndFlagBadMarkers)
{
    // Each case checks a value and whether the reader flags a format warning; Error must stay
    // TS_OK even when the warning is set, so a bad marker does not stop decoding.
    struct Case {
        const char* name;
        uint8_t bytes[6];
        int kind; // 0 PTS prefix 2, 1 PCR, 2 SCR
        int64_t value;
        bool warning;
    };
    const Case cases[] = {
        {"ptsMaximum", {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, 0, (int64_t(1) << 33) - 1, false},
        {"ptsMarkerClear", {0x21, 0x00, 0x00, 0x00, 0x02}, 0, 1, true},
        {"ptsWrongPrefix", {0x31, 0x00, 0x01, 0x00, 0x03}, 0, 1, true},
        {"pcr", {0x00, 0x00, 0x00, 0x01, 0xFE, 0x05}, 1, 3 * 300 + 5, false},
        {"scr", {0x44, 0x00, 0x04, 0x00, 0x0C, 0x03}, 2, 300 + 1, false},
        {"scrExtensionTooLarge", {0x44, 0x00, 0x04, 0x00, 0x06, 0x59}, 2, 300, true},
    };
    for (const Case& c : cases) {
        CBitReader r(c.bytes, sizeof c.bytes);
        int64_t v = 0;
        if (c.kind == 0)
            v = r.ReadTimeStamp(2);
        else if (c.kind == 1)
            v = r.ReadPcr();
        else
            v = r.ReadScr();
        // The PCR and SCR values here are the base times 300 plus the extension, as in 3 * 300 +
        // 5.
        EXPECT_EQ(v, c.value) << c.name;
        EXPECT_EQ(r.FormatWarning(), c.warning) << c.name;
        EXPECT_EQ(r.Error(), TS_OK) << c.name;
    }
}

} // namespace
