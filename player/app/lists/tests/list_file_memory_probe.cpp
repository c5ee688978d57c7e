// List files at hostile sizes under the address space of a 32-bit program: the test runs this
// probe with `ulimit -v` at 2 GiB (its build leaves the sanitizers out, which need far more).
// Files above the limit are refused unread; files at the limit, of the shapes that cost most,
// are read within a small multiple of their size; duplicate removal over the densest list such
// a file gives fits; and an import whose memory runs out says so instead of throwing.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "player/app/lists/list_file.h"

namespace {

// Every allocation of the program, counted: what a call costs at its highest.
size_t g_in_use = 0;
size_t g_peak = 0;

int g_failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++g_failures;
}

constexpr size_t MIB = size_t{1} << 20;

TextValue repeated(const TextValue& unit, size_t size) {
    TextValue text;
    text.reserve(size);
    while (text.size() + unit.size() <= size) text += unit;
    return text;
}

// Rows of random 20-byte addresses, as many as the size holds: duplicate removal's worst case,
// with no two addresses sharing much.
TextValue random_rows(size_t size) {
    std::mt19937 random(7);
    TextValue text;
    text.reserve(size);
    while (text.size() + 23 <= size) {
        text += ',';
        for (int i = 0; i < 20; ++i) text += static_cast<char>('a' + random() % 26);
        text += "\r\n";
    }
    return text;
}

}  // namespace

void* operator new(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    g_in_use += malloc_usable_size(block);
    if (g_in_use > g_peak) g_peak = g_in_use;
    return block;
}
void operator delete(void* block) noexcept {
    if (!block) return;
    g_in_use -= malloc_usable_size(block);
    std::free(block);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }

int main() {
    struct Shape {
        const char* what;
        TextValue unit;
        const char* extension;
    };
    const Shape shapes[] = {
        {"commas", ",", ".txt"},
        {"empty lines", "\r\n", ".txt"},
        {"lone LFs", "\n", ".txt"},
        {"the shortest rows", ",a\n", ".txt"},
        {"ordinary rows", "\xC6\xB5\xB5\xC0,http://live.example.com/channel/1/index.m3u8\r\n", ".txt"},
        {"spaces", " ", ".txt"},
        {"full-width spaces", "\xA1\xA1", ".txt"},
        {"one file record", "1*file*", ".dpl"},
        {"file records", "1*file*x\r\n", ".dpl"},
    };

    // Above the limit: refused without a row, whatever the shape (the gathering call included,
    // which kept every line and field of such a file before).
    for (const Shape& shape : shapes) {
        const TextValue bytes = repeated(shape.unit, 64 * MIB);
        check(import_list_rows(bytes, shape.extension, 2).empty(), std::string("64 MiB of ") + shape.what + ": no row");
        check(read_list_rows(bytes, shape.extension, 2, [](ImportedRow&) {}) == ListImport::TOO_LARGE,
              std::string("64 MiB of ") + shape.what + ": refused");
    }

    // At the limit: what reading costs beyond the file's own bytes, the rows handed on and let go.
    for (const Shape& shape : shapes) {
        TextValue bytes = repeated(shape.unit, LIST_FILE_SIZE_LIMIT);
        if (shape.unit == "1*file*") bytes += "x";
        size_t rows = 0;
        const size_t before = g_in_use;
        g_peak = g_in_use;
        const ListImport result = read_list_rows(bytes, shape.extension, 2, [&rows](ImportedRow&) { ++rows; });
        const double cost = static_cast<double>(g_peak - before) / static_cast<double>(bytes.size());
        std::printf("     %s, %zu bytes: %zu rows, at most %.2f bytes of memory per byte of the file\n", shape.what,
                    bytes.size(), rows, cost);
        check(result == ListImport::READ && cost <= 3.0, std::string(shape.what) + " at the limit: read within 3 times its size");
    }

    // Duplicate removal over the densest list of distinct addresses a file at the limit gives.
    {
        std::vector<MediaListRow> rows;
        for (ImportedRow& row : import_list_rows(random_rows(LIST_FILE_SIZE_LIMIT), ".txt", 2))
            rows.push_back(std::move(row.row));
        const size_t before = g_in_use;
        g_peak = g_in_use;
        DuplicateSearch search = remove_duplicate_addresses(rows);
        std::printf("     duplicate removal over %zu rows of random addresses: %.0f MB at most\n", rows.size(),
                    static_cast<double>(g_peak - before) / 1e6);
        check(search.kept.size() + static_cast<size_t>(search.removed) == rows.size(), "duplicate removal at the limit");
    }

    // Memory gone: the address space filled but for a few MiB, then a file at the limit whose
    // one line needs more than that.
    {
        const TextValue bytes(LIST_FILE_SIZE_LIMIT, 'x');
        std::vector<void*> ballast;
        ballast.reserve(4096);
        while (void* block = std::malloc(MIB)) ballast.push_back(block);
        for (int i = 0; i < 4 && !ballast.empty(); ++i) {
            std::free(ballast.back());
            ballast.pop_back();
        }
        ListImport result = ListImport::READ;
        bool threw = false;
        try {
            result = read_list_rows(bytes, ".txt", 2, [](ImportedRow&) {});
        } catch (...) {
            threw = true;
        }
        for (void* block : ballast) std::free(block);
        check(!threw && result == ListImport::NO_MEMORY, "memory running out is a result, not an exception");
    }

    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
