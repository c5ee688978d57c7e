// Pages of hostile sizes through every site reader inside a 2 GiB address space, the whole of what
// the 32-bit player has: the test's command sets the limit (ulimit -v; under Wine it holds the
// Windows program's own process), and the native program is built without the sanitizers, whose
// shadow memory no such limit leaves room for. These 64-bit builds' values and members are larger
// than the 32-bit build's, so what fits here fits there.
//
// A page past MAX_PAGE_BYTES is not read at all, however it is shaped or however it arrived; one
// at the bound, in the shape that costs its reader the most, is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "player/app/live/tests/costliest_pages.h"
#if defined(_WIN32)
#include "player/web/charset.h"
#include "player/web/tests/gzip_body.h"
#endif

namespace {

constexpr size_t HOSTILE_PAGE_BYTES = size_t{64} << 20;

TEST(SitePagesInA32BitAddressSpace, APagePastTheBoundIsNotRead) {
    for (const CostliestPage& reader : COSTLIEST_PAGES) {
        EXPECT_EQ(reader.rows(page_of(reader, HOSTILE_PAGE_BYTES)), 0u) << reader.name;
    }
}

TEST(SitePagesInA32BitAddressSpace, APageAtTheBoundIsRead) {
    for (const CostliestPage& reader : COSTLIEST_PAGES) {
        const TextValue page = page_of(reader, MAX_PAGE_BYTES);
        ASSERT_TRUE(page_within_bound(page)) << reader.name;
        const size_t rows = reader.rows(page);
        EXPECT_GT(rows, 0u) << reader.name;
        EXPECT_LE(rows, MAX_ROWS_PER_PAGE) << reader.name;
    }
}

#if defined(_WIN32)
// A Douyu directory page of 62 MiB in its costliest shape arrives as a gzip body of some 60 KB,
// below every limit on bodies: decoded as far as gzip_decompress goes, the page is not read.
TEST(SitePagesInA32BitAddressSpace, AGzipBombIsNotRead) {
    const CostliestPage& directory = COSTLIEST_PAGES[2];
    ASSERT_EQ(TextValue(directory.name), "Douyu categories");
    const TextValue page = page_of(directory, size_t{62} << 20);
    const ByteArray body = gzip(ByteArray(page.begin(), page.end()));
    ASSERT_LT(body.size(), size_t{100} << 10);
    EXPECT_EQ(directory.rows(page_text(gzip_decompress(body))), 0u);
}
#endif

}  // namespace
