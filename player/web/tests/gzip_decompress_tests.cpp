// gzip bodies through gzip.dll, loaded by name from beside the test program.
#include <gtest/gtest.h>
#include <windows.h>

#include "charset.h"
#include "platform/gzip/gzip.h"
#include "player/web/tests/gzip_body.h"

namespace {

ByteArray text_bytes(std::string_view text) {
    return ByteArray(text.begin(), text.end());
}

// Repetitive text: a small body that grows far beyond one output step.
ByteArray repetitive(size_t size) {
    const std::string_view line = "<li class=\"room\">直播间 room title</li>\r\n";
    ByteArray data;
    while (data.size() < size) data.insert(data.end(), line.begin(), line.end());
    data.resize(size);
    return data;
}

// Noise that hardly compresses: a body that spans many input steps.
ByteArray noise(size_t size) {
    ByteArray data(size);
    uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return data;
}

bool is_prefix(const ByteArray& part, const ByteArray& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(GzipDecompress, DecodesWholeBodies) {
    const struct {
        const char* name;
        ByteArray data;
    } cases[] = {
        {"small", text_bytes("{\"data\":\"中文\"}")},
        {"empty", {}},
        {"output beyond one step", repetitive(1 << 20)},
        {"input beyond one step", noise(100000)},
        {"exactly one step", noise(8192)},
    };
    for (const auto& c : cases) {
        const ByteArray body = gzip(c.data);
        if (std::string_view(c.name) == "input beyond one step") {
            ASSERT_GT(body.size(), 8192u * 3);
        }
        EXPECT_EQ(gzip_decompress(body), c.data) << c.name;
    }
}

TEST(GzipDecompress, BodyWithoutGzipMagicComesBackUnchanged) {
    for (const std::string_view text :
         {"", "\x1F", "<html>page</html>", "\x1F\x8A\x08\x00", "{\"json\":1}"}) {
        EXPECT_EQ(gzip_decompress(text_bytes(text)), text_bytes(text)) << text;
    }
}

// A body of a few hundred kilobytes that would decompress beyond the limit gives nothing; one
// that reaches the limit exactly is whole.
TEST(GzipDecompress, OutputStopsAtTheLimit) {
    const ByteArray at_limit(GZIP_OUTPUT_LIMIT, 'a');
    const ByteArray body = gzip(at_limit);
    ASSERT_LT(body.size(), 1u << 20);
    EXPECT_EQ(gzip_decompress(body).size(), GZIP_OUTPUT_LIMIT);
    EXPECT_TRUE(gzip_decompress(gzip(ByteArray(GZIP_OUTPUT_LIMIT + 1, 'a'))).empty());
}

// A caller that reads only smaller bodies gives its own limit and learns when a body passed it:
// a 62 MiB page that arrives as a body of some 60 KB gives nothing, at the limit all of it.
TEST(GzipDecompress, ACallersLimitAndWhetherABodyPassedIt) {
    constexpr size_t LIMIT = size_t{4} << 20;
    const struct {
        size_t size;
        bool too_large;
    } cases[] = {{0, false}, {LIMIT, false}, {LIMIT + 1, true}, {size_t{62} << 20, true}};
    for (const auto& c : cases) {
        const ByteArray data(c.size, 'a');
        const ByteArray body = gzip(data);
        ASSERT_LT(body.size(), 64u << 10) << c.size;
        bool too_large = !c.too_large;
        const ByteArray result = gzip_decompress(body, LIMIT, &too_large);
        EXPECT_EQ(too_large, c.too_large) << c.size;
        EXPECT_EQ(result.size(), c.too_large ? 0 : c.size) << c.size;
    }
    // A body that is no gzip body comes back as it is, and never passed a limit.
    bool too_large = true;
    EXPECT_EQ(gzip_decompress(text_bytes("<html>"), 1, &too_large), text_bytes("<html>"));
    EXPECT_FALSE(too_large);
}

TEST(GzipDecompress, DamagedBodyGivesWhatCameBeforeTheDamage) {
    const ByteArray data = noise(60000);
    const ByteArray body = gzip(data);

    const struct {
        const char* name;
        ByteArray body;
        size_t expected_size;
    } cases[] = {
        {"cut in the middle", ByteArray(body.begin(), body.begin() + body.size() / 2), 0},
        {"cut before the trailer", ByteArray(body.begin(), body.end() - 8), data.size()},
        {"header only", ByteArray(body.begin(), body.begin() + 10), 0},
        {"magic only", ByteArray(body.begin(), body.begin() + 2), 0},
        {"garbage after magic", text_bytes("\x1F\x8B garbage that is no gzip header"), 0},
    };
    for (const auto& c : cases) {
        const ByteArray result = gzip_decompress(c.body);
        EXPECT_TRUE(is_prefix(result, data)) << c.name;
        if (c.expected_size == 0) {
            EXPECT_LT(result.size(), data.size()) << c.name;
        } else {
            EXPECT_EQ(result.size(), c.expected_size) << c.name;
        }
    }

    ByteArray bad_checksum = body;
    bad_checksum[bad_checksum.size() - 6] ^= 0xFF;
    EXPECT_EQ(gzip_decompress(bad_checksum), data) << "every byte was written before the check";
}

// The library's own contract, as the player binds it.
class GzipLibrary : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("gzip.dll");
        ASSERT_NE(module_, nullptr);
        create_ = reinterpret_cast<CreateDecompressionFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "CreateDecompression")));
        decompress_ = reinterpret_cast<DecompressFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "Decompress")));
        destroy_ = reinterpret_cast<DestroyDecompressionFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DestroyDecompression")));
        ASSERT_NE(GetProcAddress(module_, "InitDecompression"), nullptr);
        ASSERT_TRUE(create_ && decompress_ && destroy_);
    }
    void TearDown() override { FreeLibrary(module_); }

    HMODULE module_ = nullptr;
    CreateDecompressionFunction create_ = nullptr;
    DecompressFunction decompress_ = nullptr;
    DestroyDecompressionFunction destroy_ = nullptr;
};

TEST_F(GzipLibrary, RejectsOtherModesAndBadArguments) {
    void* context = reinterpret_cast<void*>(1);
    EXPECT_EQ(create_(&context, 1), E_INVALIDARG);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(create_(nullptr, GZIP_MODE_GZIP), E_INVALIDARG);

    ASSERT_EQ(create_(&context, GZIP_MODE_GZIP), S_OK);
    BYTE out[16];
    LONG used = 7;
    LONG written = 7;
    EXPECT_EQ(decompress_(context, nullptr, 5, out, sizeof out, &used, &written), E_INVALIDARG);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(decompress_(nullptr, out, 0, out, sizeof out, &used, &written), E_INVALIDARG);
    EXPECT_EQ(destroy_(context), S_OK);
    EXPECT_EQ(destroy_(nullptr), S_OK);
}

TEST_F(GzipLibrary, ReportsProgressThenTheEndOfTheStream) {
    const ByteArray data = text_bytes("hello, gzip");
    const ByteArray body = gzip(data);
    void* context = nullptr;
    ASSERT_EQ(create_(&context, GZIP_MODE_GZIP), S_OK);
    BYTE out[64];
    LONG used = 0;
    LONG written = 0;

    // Fed one byte short: everything so far is used, the stream goes on.
    const LONG first = static_cast<LONG>(body.size()) - 1;
    EXPECT_EQ(decompress_(context, body.data(), first, out, sizeof out, &used, &written), S_OK);
    EXPECT_EQ(used, first);
    // Nothing more to give: no progress, still going on.
    EXPECT_EQ(decompress_(context, nullptr, 0, out, sizeof out, &used, &written), S_OK);
    EXPECT_EQ(used + written, 0);
    // The last byte ends the stream.
    EXPECT_EQ(decompress_(context, body.data() + first, 1, out, sizeof out, &used, &written),
              S_FALSE);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(decompress_(context, body.data(), 1, out, sizeof out, &used, &written), S_FALSE);
    EXPECT_EQ(used + written, 0);
    destroy_(context);
}

}  // namespace
