// Benchmark: what reading a page costs in memory. Prints the JSON document's peak heap per byte
// of input for a room list shaped like the sites' answers and for the shapes that cost the most,
// then the peak of each site reader over its costliest page at MAX_PAGE_BYTES, the largest page
// that is read. Every allocation of the program is counted; the figures are the peak of the
// bytes held during one parse or one reading above what was held before it (the page itself
// not included). Built for Windows too: run it under Wine (tools/with-wine build/win64
// tools/wine-exec build/win64/bin/page_memory_benchmark.exe) for the figures of the program's
// own platform.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "player/app/live/site_pages.h"
#include "player/app/live/tests/costliest_pages.h"
#include "player/web/json.h"
#include "player/web/tests/room_list_sample.h"

namespace {

std::size_t g_held = 0;
std::size_t g_peak = 0;

// Each block carries its size ahead of it, kept at the alignment new gives.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    g_held += size;
    g_peak = std::max(g_peak, g_held);
    return static_cast<char*>(block) + HEADER;
}

void counted_delete(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - HEADER;
    g_held -= *static_cast<std::size_t*>(block);
    std::free(block);
}

// The peak above what is held now, while `work` runs.
template <typename Work>
std::size_t peak_during(const Work& work) {
    const std::size_t before = g_held;
    g_peak = before;
    work();
    return g_peak - before;
}

double per_byte(std::size_t bytes, std::size_t input) { return static_cast<double>(bytes) / static_cast<double>(input); }

double mebibytes(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// Texts of unique member names: {"0":0,"1":0,...}.
std::string numbered_members(std::size_t size) {
    std::string text = "{";
    for (std::size_t i = 0; text.size() + 16 < size; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    return text + "}";
}

void json_document_figures() {
    const std::size_t size = MAX_PAGE_BYTES;
    const struct {
        const char* name;
        std::string text;
    } inputs[] = {
        {"room list like the sites' answers", room_list(size)},
        {"[0,0,...] numbers", page_of("[", "0,", "0]", size)},
        {"[[0],[0],...] one-element arrays", page_of("[", "[0],", "[0]]", size)},
        {"[[],[],...] empty arrays", page_of("[", "[],", "[]]", size)},
        {"[\"\",\"\",...] empty texts", page_of("[", "\"\",", "\"\"]", size)},
        {"{\"0\":0,\"1\":0,...} members", numbered_members(size)},
        {"[\"\\u4e2d\\u4e2d...\"] one escaped text", page_of("[\"", "\\u4e2d", "\"]", size)},
    };
    std::printf("JsonDocument.parse, peak heap per input byte (inputs of %zu bytes):\n", size);
    for (const auto& input : inputs) {
        bool parsed = false;
        const std::size_t peak = peak_during([&] {
            JsonDocument document;
            parsed = document.parse(input.text);
        });
        std::printf("  %-36s %6.1f  (%.1f MiB)%s\n", input.name, per_byte(peak, input.text.size()), mebibytes(peak),
                    parsed ? "" : "  did not parse");
    }
}

void site_reader_figures() {
    std::printf("Site readers over their costliest page of %zu bytes (MAX_PAGE_BYTES), peak heap:\n",
                MAX_PAGE_BYTES);
    std::size_t largest = 0;
    for (const CostliestPage& reader : COSTLIEST_PAGES) {
        const TextValue page = page_of(reader, MAX_PAGE_BYTES);
        std::size_t rows = 0;
        const std::size_t peak = peak_during([&] { rows = reader.rows(page); });
        largest = std::max(largest, peak);
        std::printf("  %-22s %7.1f MiB  %5.1f per page byte  %5zu rows\n", reader.name, mebibytes(peak),
                    per_byte(peak, page.size()), rows);
    }
    std::printf("largest: %.1f MiB, %.1f MiB with the page\n", mebibytes(largest),
                mebibytes(largest + MAX_PAGE_BYTES));
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* pointer) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer) noexcept { counted_delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_delete(pointer); }

int main() {
    std::printf("%zu-bit build\n", 8 * sizeof(void*));
    json_document_figures();
    site_reader_figures();
    return 0;
}
