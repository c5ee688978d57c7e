// Pages of hostile sizes through every site reader inside a 2 GiB address space, the whole of what
// the 32-bit player has: the test's command sets the limit (ulimit -v) and the program is built
// without the sanitizers, whose shadow memory no such limit leaves room for. This build's values
// and members are larger than the 32-bit build's, so what fits here fits there.
//
// A page past MAX_PAGE_BYTES is not read at all, however it is shaped (a 64 MiB room list of tiny
// elements once cost some 4 GB, a Douyu directory page of that size as well, gzip-decoded); one
// at the bound in the costliest shapes is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "player/app/live/tests/costliest_pages.h"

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

}  // namespace
