// Code-page conversions over iconv for the native build. The units travel as UTF-16LE bytes;
// the native targets are little-endian, like Windows.
#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct CodePageName {
    unsigned code_page;
    const char* iconv_name;
};

// The Windows code pages the player names, and the iconv charsets with the same tables.
constexpr CodePageName CODE_PAGE_NAMES[] = {
    {CODE_PAGE_ANSI, "CP936"},  {CODE_PAGE_GBK, "CP936"}, {CODE_PAGE_UTF8, "UTF-8"},
    {20127, "US-ASCII"},        {28591, "ISO-8859-1"},    {1252, "CP1252"},
};

const char* const UTF16LE = "UTF-16LE";

const char* iconv_name(unsigned code_page) {
    for (const auto& entry : CODE_PAGE_NAMES) {
        if (entry.code_page == code_page)
            return entry.iconv_name;
    }
    return nullptr;
}

// An iconv descriptor, kept for the thread's next conversion between the same charsets:
// opening one costs far more than a short conversion. Descriptors are not shared across
// threads.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from) {
        cd_ = iconv_open(to, from);
    }
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    bool converts(const char* to, const char* from) const { return to_ == to && from_ == from; }

    // Back to the initial state before a new conversion.
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of [in, in + in_left) as it can, appending to out. Returns false when it
    // stopped at a sequence it cannot convert (in then points at it), true when all is done.
    bool run(const char*& in, size_t& in_left, std::string& out) {
        char buffer[4096];
        while (in_left > 0) {
            char* in_ptr = const_cast<char*>(in);
            char* out_ptr = buffer;
            size_t out_left = sizeof buffer;
            const size_t result = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
            in = in_ptr;
            out.append(buffer, static_cast<size_t>(out_ptr - buffer));
            if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

private:
    const char* to_;  // names from CODE_PAGE_NAMES, compared by address
    const char* from_;
    iconv_t cd_;
};

// The thread's converter between two charsets, opened on first use; null when iconv lacks one.
Converter* converter(const char* to, const char* from) {
    thread_local std::vector<std::unique_ptr<Converter>> converters;
    for (const auto& kept : converters) {
        if (kept->converts(to, from)) {
            kept->reset();
            return kept.get();
        }
    }
    auto created = std::make_unique<Converter>(to, from);
    if (!created->valid()) return nullptr;
    converters.push_back(std::move(created));
    return converters.back().get();
}

void append_unit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string to_utf16(std::string_view bytes, unsigned code_page) {
    const char* name = iconv_name(code_page);
    if (name == nullptr || bytes.empty())
        return {};
    Converter* converter = ::converter(UTF16LE, name);
    if (converter == nullptr) return {};
    std::string out;
    const char* in = bytes.data();
    size_t in_left = bytes.size();
    while (!converter->run(in, in_left, out)) {
        // An undecodable or cut-off byte: one replacement character, then go on after it.
        append_unit(out, u'\xFFFD');
        ++in;
        --in_left;
    }
    std::u16string units(out.size() / 2, u'\0');
    std::memcpy(units.data(), out.data(), units.size() * 2);
    return units;
}

std::string from_utf16(std::u16string_view units, unsigned code_page) {
    const char* name = iconv_name(code_page);
    if (name == nullptr || units.empty())
        return {};
    Converter* converter = ::converter(name, UTF16LE);
    if (converter == nullptr) return {};
    const char* replacement = code_page == CODE_PAGE_UTF8 ? "\xEF\xBF\xBD" : "?";
    std::string out;
    const char* begin = reinterpret_cast<const char*>(units.data());
    const char* in = begin;
    size_t in_left = units.size() * 2;
    while (!converter->run(in, in_left, out)) {
        // A character the code page lacks or a lone surrogate: one replacement, then skip the
        // character (two units for a surrogate pair).
        const size_t at = static_cast<size_t>(in - begin) / 2;
        size_t skip = 1;
        if (is_high_surrogate(units[at]) && at + 1 < units.size() && is_low_surrogate(units[at + 1]))
            skip = 2;
        skip = std::min(skip * 2, in_left);
        out += replacement;
        in += skip;
        in_left -= skip;
    }
    return out;
}
