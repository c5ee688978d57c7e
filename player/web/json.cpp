// JsonDocument: the value tree, its parser, its writer and path resolution.
//
// Texts are held as UTF-8 inside (a lone surrogate from a \u escape keeps its three-byte form),
// so that ASCII texts and paths need no conversion at all; code page 936 is met only at the
// interface, through the code-page seam.
//
// A tree keeps all its values, texts and member arrays in one arena that lives as long as the
// tree: parsing allocates little and a tree of any depth is freed without recursion. What a
// write replaces stays in the arena until the tree goes; documents are short-lived.
#include "player/web/json.h"

#include "player/web/codepage.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------------------------
// Arena

struct ArenaBlock {
    ArenaBlock* next;
    std::size_t size;  // usable bytes after this header
};

// Full-size arena blocks freed on a thread wait there for the next tree, up to a few, so that
// parsing one document after another does not return memory to the system and fault it in again.
// The cache itself is plain data, so a document destroyed late in the thread's exit (a static
// one) still finds it; the closer frees the blocks at thread exit and turns the cache off.
constexpr std::size_t CACHED_BLOCK_SIZE = 60 * 1024;  // below what the C library maps afresh
constexpr std::size_t MAX_CACHED_BLOCKS = 32;

struct BlockCache {
    ArenaBlock* blocks[MAX_CACHED_BLOCKS];
    std::size_t count;
    bool closed;
};

thread_local BlockCache g_block_cache;

struct BlockCacheCloser {
    ~BlockCacheCloser()
    {
        while (g_block_cache.count > 0)
            ::operator delete(g_block_cache.blocks[--g_block_cache.count]);
        g_block_cache.closed = true;
    }
};

thread_local BlockCacheCloser g_block_cache_closer;

ArenaBlock* take_cached_block()
{
    return g_block_cache.count > 0 ? g_block_cache.blocks[--g_block_cache.count] : nullptr;
}

void release_block(ArenaBlock* block)
{
    if (block->size == CACHED_BLOCK_SIZE && !g_block_cache.closed &&
        g_block_cache.count < MAX_CACHED_BLOCKS) {
        static_cast<void>(&g_block_cache_closer);  // constructs the closer on this thread
        g_block_cache.blocks[g_block_cache.count++] = block;
    } else {
        ::operator delete(block);
    }
}

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { clear(); }

    void* allocate(std::size_t size)
    {
        size = (size + 7) & ~std::size_t{7};
        if (size > left_)
            grow(size);
        void* block = cursor_;
        cursor_ += size;
        left_ -= size;
        return block;
    }

    const char* copy(std::string_view text)
    {
        if (text.empty())
            return "";
        auto* out = static_cast<char*>(allocate(text.size()));
        std::memcpy(out, text.data(), text.size());
        return out;
    }

    void clear()
    {
        while (head_ != nullptr) {
            ArenaBlock* next = head_->next;
            release_block(head_);
            head_ = next;
        }
        cursor_ = nullptr;
        left_ = 0;
        next_size_ = FIRST_BLOCK;
    }

    void swap(Arena& other)
    {
        std::swap(head_, other.head_);
        std::swap(cursor_, other.cursor_);
        std::swap(left_, other.left_);
        std::swap(next_size_, other.next_size_);
    }

private:
    // Small trees start small; blocks double up to the cached size.
    static constexpr std::size_t FIRST_BLOCK = 1024;

    void grow(std::size_t size)
    {
        const std::size_t usable = std::max(size, next_size_);
        ArenaBlock* block = usable == CACHED_BLOCK_SIZE ? take_cached_block() : nullptr;
        if (block == nullptr) {
            block = static_cast<ArenaBlock*>(::operator new(sizeof(ArenaBlock) + usable));
            block->size = usable;
        }
        block->next = head_;
        head_ = block;
        cursor_ = reinterpret_cast<char*>(block + 1);
        left_ = usable;
        next_size_ = std::min(next_size_ * 2, CACHED_BLOCK_SIZE);
    }

    ArenaBlock* head_ = nullptr;
    char* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_size_ = FIRST_BLOCK;
};

// ---------------------------------------------------------------------------------------------
// Value tree: plain records in the arena, copied by value.

enum class Kind : std::uint8_t { UNDEFINED, NULL_VALUE, BOOLEAN, NUMBER, TEXT, ARRAY, OBJECT };

// Open-addressed table of member positions, for objects with many members: slot = position + 1.
struct MemberIndex {
    std::uint32_t* slots;
    std::uint32_t size;  // a power of two
};

struct Member;

// The members of a container, in the arena: this header, then the members themselves.
struct MemberList {
    std::uint32_t capacity;  // members there is room for
    MemberIndex* index;      // for objects with many members, else nullptr

    Member* items() { return reinterpret_cast<Member*>(this + 1); }
};

// A value is 16 bytes and a member two pointers more: what the tree costs per byte of a page
// is what a large answer costs. Only the field of the value's kind is meaningful.
struct Value {
    Kind kind = Kind::UNDEFINED;
    bool boolean = false;
    bool marked = false;     // a text set_text stored: its U+2400 hold backslashes
    std::uint32_t size = 0;  // bytes of a text, members of an object, elements of an array
    union {
        double number;
        const char* text;  // not zero-terminated
        MemberList* list;  // nullptr while the container has no room for members
    };

    Value() : list(nullptr) {}
    explicit Value(Kind k) : kind(k), list(nullptr) {}

    bool has_value() const { return kind != Kind::UNDEFINED && kind != Kind::NULL_VALUE; }
    bool is_container() const { return kind == Kind::ARRAY || kind == Kind::OBJECT; }
    std::string_view text_view() const { return std::string_view(text, size); }
    // Array elements carry empty names.
    Member* children() const { return is_container() && list ? list->items() : nullptr; }
    MemberIndex* index() const { return is_container() && list ? list->index : nullptr; }
    std::uint32_t capacity() const { return is_container() && list ? list->capacity : 0; }
    Member* begin() const { return children(); }
    Member* end() const;
};

struct Member {
    const char* name;
    std::uint32_t name_size;
    Value value;

    std::string_view name_view() const { return std::string_view(name, name_size); }
};

static_assert(sizeof(Value) == 16 && sizeof(Member) == 16 + 2 * sizeof(void*),
              "a value and a member stay as small as their fields");

Member* Value::end() const { return children() + (is_container() ? size : 0); }

// Room for capacity members, none of them set yet.
MemberList* new_member_list(Arena& arena, std::size_t capacity)
{
    auto* list = static_cast<MemberList*>(arena.allocate(sizeof(MemberList) + capacity * sizeof(Member)));
    list->capacity = static_cast<std::uint32_t>(capacity);
    list->index = nullptr;
    return list;
}

// Longest text or member list a tree holds; the 32-bit counts cannot wrap.
constexpr std::size_t MAX_TREE_COUNT = 0x7FFFFFFF;

bool make_text(Arena& arena, std::string_view text, Value& out)
{
    if (text.size() > MAX_TREE_COUNT)
        return false;
    out = Value(Kind::TEXT);
    out.text = arena.copy(text);
    out.size = static_cast<std::uint32_t>(text.size());
    return true;
}

Member make_member(Arena& arena, std::string_view name, const Value& value)
{
    return Member{arena.copy(name), static_cast<std::uint32_t>(name.size()), value};
}

// ---------------------------------------------------------------------------------------------
// Member lookup: a linear scan for small objects, a hash table past a threshold. The seed is
// per process so that a server cannot aim its member names at one chain.

constexpr std::size_t INDEXED_MEMBER_COUNT = 16;

std::uint64_t hash_seed()
{
    static const std::uint64_t seed = [] {
        std::uint64_t value = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        value ^= reinterpret_cast<std::uintptr_t>(&value);
        return value | 1;
    }();
    return seed;
}

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t hash_name(std::string_view name)
{
    std::uint64_t h = hash_seed() ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, name.data() + i, 8);
        h = mix(h ^ chunk);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, name.data() + i, name.size() - i);
    return mix(h ^ tail);
}

void index_insert(MemberIndex& index, std::string_view name, std::uint32_t position)
{
    const std::size_t mask = index.size - 1;
    for (std::size_t slot = hash_name(name) & mask;; slot = (slot + 1) & mask) {
        if (index.slots[slot] == 0) {
            index.slots[slot] = position + 1;
            return;
        }
    }
}

// Builds the index of an object's members (none for a small object).
void rebuild_index(Arena& arena, Value& object)
{
    if (object.list == nullptr)
        return;
    object.list->index = nullptr;
    if (object.size < INDEXED_MEMBER_COUNT)
        return;
    std::size_t size = 64;
    while (size < std::size_t{object.size} * 2)
        size *= 2;
    auto* index = static_cast<MemberIndex*>(arena.allocate(sizeof(MemberIndex)));
    index->slots = static_cast<std::uint32_t*>(arena.allocate(size * sizeof(std::uint32_t)));
    index->size = static_cast<std::uint32_t>(size);
    std::fill_n(index->slots, size, 0u);
    const Member* members = object.children();
    for (std::uint32_t i = 0; i < object.size; ++i)
        index_insert(*index, members[i].name_view(), i);
    object.list->index = index;
}

Member* find_member(const Value& object, std::string_view name)
{
    if (const MemberIndex* found_index = object.index()) {
        const MemberIndex& index = *found_index;
        const std::size_t mask = index.size - 1;
        for (std::size_t slot = hash_name(name) & mask; index.slots[slot] != 0;
             slot = (slot + 1) & mask) {
            Member& member = object.children()[index.slots[slot] - 1];
            if (member.name_view() == name)
                return &member;
        }
        return nullptr;
    }
    for (Member& member : object) {
        if (member.name_view() == name)
            return &member;
    }
    return nullptr;
}

// Appends a member or element slot; nullptr when the container is full.
Member* append_child(Arena& arena, Value& container)
{
    if (container.size >= MAX_TREE_COUNT)
        return nullptr;
    if (container.size == container.capacity()) {
        const std::size_t capacity =
            std::min(std::max<std::size_t>(4, std::size_t{container.capacity()} * 2), MAX_TREE_COUNT);
        MemberList* list = new_member_list(arena, capacity);
        if (container.size > 0)
            std::memcpy(static_cast<void*>(list->items()), container.children(), container.size * sizeof(Member));
        list->index = container.index();
        container.list = list;
    }
    Member* slot = &container.children()[container.size++];
    *slot = Member{"", 0, Value()};
    return slot;
}

// The member of that name; a new one is added at the end. A repeated name keeps its place.
Value* member_slot(Arena& arena, Value& object, std::string_view name)
{
    if (Member* member = find_member(object, name))
        return &member->value;
    Member* member = append_child(arena, object);
    if (member == nullptr)
        return nullptr;
    member->name = arena.copy(name);
    member->name_size = static_cast<std::uint32_t>(name.size());
    if (object.index() != nullptr && std::size_t{object.size} * 2 <= object.index()->size)
        index_insert(*object.index(), name, object.size - 1);
    else if (object.size >= INDEXED_MEMBER_COUNT)
        rebuild_index(arena, object);
    return &member->value;
}

void remove_child(Arena& arena, Value& container, std::size_t position)
{
    Member* members = container.children();
    std::memmove(static_cast<void*>(members + position), members + position + 1,
                 (container.size - position - 1) * sizeof(Member));
    --container.size;
    if (container.kind == Kind::OBJECT && container.index() != nullptr)
        rebuild_index(arena, container);
}

// Grows an array to size elements; the gap reads as null.
bool extend_array(Arena& arena, Value& array, std::size_t size)
{
    while (array.size < size) {
        Member* element = append_child(arena, array);
        if (element == nullptr)
            return false;
        element->value = Value(Kind::NULL_VALUE);
    }
    return true;
}

// A copy of a value with everything it holds in another arena. The tree never grows deeper
// than JSON_MAX_DEPTH, which bounds this recursion.
Value clone(Arena& arena, const Value& source)
{
    Value copy = source;
    if (source.kind == Kind::TEXT) {
        copy.text = arena.copy(source.text_view());
    } else if (source.is_container()) {
        copy.list = source.size > 0 ? new_member_list(arena, source.size) : nullptr;
        Member* out = copy.children();
        for (const Member& member : source)
            *out++ = make_member(arena, member.name_view(), clone(arena, member.value));
        if (source.index() != nullptr)
            rebuild_index(arena, copy);
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16 inside the tree, and code page 936 at the interface

bool is_ascii(std::string_view text)
{
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        if (chunk & 0x8080808080808080ULL)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

// Writes a character as UTF-8; returns the bytes written.
std::size_t put_utf8(char* out, std::uint32_t code)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

void append_utf8(std::string& out, std::uint32_t code)
{
    char bytes[4];
    out.append(bytes, put_utf8(bytes, code));
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string utf16_to_utf8(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (is_high_surrogate(code) && i + 1 < units.size() && is_low_surrogate(units[i + 1]))
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
        append_utf8(out, code);
    }
    return out;
}

// Decodes one character of the tree's UTF-8 at pos and moves past it. Malformed bytes (the tree
// never holds any) decode as U+FFFD one byte at a time.
std::uint32_t next_code(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || lead > 0xF4 || pos + static_cast<std::size_t>(extra) > text.size())
        return 0xFFFD;
    std::uint32_t code = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((byte & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (byte & 0x3F);
    }
    pos += static_cast<std::size_t>(extra);
    return code;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::uint32_t code = next_code(text, pos);
        if (code >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// A text is zero-terminated: whatever follows a zero byte is not part of it.
std::string_view text_of(const TextValue& text)
{
    return std::string_view(text.data(), std::min(text.size(), std::strlen(text.c_str())));
}

// Code page 936 text as the tree's Unicode; ASCII passes through unchanged.
class UnicodeText {
public:
    explicit UnicodeText(const TextValue& text) : view_(text_of(text))
    {
        if (!is_ascii(view_)) {
            storage_ = utf16_to_utf8(to_utf16(view_, CODE_PAGE_GBK));
            view_ = storage_;
        }
    }
    std::string_view view() const { return view_; }
    std::string take() const { return std::string(view_); }

private:
    std::string storage_;
    std::string_view view_;
};

// The tree's Unicode as code page 936; a character the code page lacks becomes its default.
TextValue to_code_page(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    if (is_ascii(text))
        return TextValue(text);
    return from_utf16(utf8_to_utf16(text), CODE_PAGE_GBK);
}

// ---------------------------------------------------------------------------------------------
// Numbers

struct Digits {
    bool negative = false;
    char digits[32] = {};
    int count = 0;
    int exponent = 0;  // of the first digit
};

// The decimal digits and exponent of to_chars' scientific form ("-d.ddde+XX").
Digits scientific_digits(double number, int precision)
{
    char buffer[64];
    const auto result = precision < 0
        ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific)
        : std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific,
                        precision);
    Digits out;
    const char* p = buffer;
    const char* end = result.ptr;
    if (p < end && *p == '-') {
        out.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.' && out.count < static_cast<int>(sizeof out.digits))
            out.digits[out.count++] = *p;
    }
    if (p < end)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), end, out.exponent);
    return out;
}

void append_exponent(std::string& out, int exponent, int min_digits)
{
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    out.append(static_cast<std::size_t>(std::max(0, min_digits - static_cast<int>(digits.size()))),
               '0');
    out += digits;
}

double parse_decimal(std::string_view text);

// Rounded to 13 significant digits, as the "%.13g" text of the number reads back.
double round_13(double number)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific, 12);
    return parse_decimal(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// ECMAScript's Number-to-String: the shortest digits that read back, laid out by magnitude.
void append_js_number(std::string& out, double number)
{
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    if (number == 0) {
        out.push_back('0');
        return;
    }
    const Digits d = scientific_digits(number, -1);
    const int k = d.count;
    const int n = d.exponent + 1;
    const std::string_view digits(d.digits, static_cast<std::size_t>(k));
    if (d.negative)
        out.push_back('-');
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        out += std::to_string(std::abs(n - 1));
    }
}

// ---------------------------------------------------------------------------------------------
// Parser: one value of JSON or JavaScript data-literal syntax over the tree's UTF-8.

enum CharClass : std::uint8_t {
    CHAR_SPACE = 1,        // white space between tokens
    CHAR_NAME = 2,         // letters, digits, "_", "$" and every non-ASCII byte
    CHAR_DIGIT = 4,
    CHAR_TEXT_STOP = 8,    // ends a plain run inside quotes
    CHAR_SPACE_OR_SLASH = 16,  // white space or the start of a comment
};

struct CharTable {
    std::uint8_t classes[256] = {};
    std::int8_t hex[256] = {};  // value of a hexadecimal digit, -1 for any other byte
    constexpr CharTable()
    {
        for (int c = 0; c < 256; ++c)
            hex[c] = static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                     : -1);
        for (char c : {' ', '\t', '\r', '\n', '\v', '\f'})
            classes[static_cast<unsigned char>(c)] |= CHAR_SPACE | CHAR_SPACE_OR_SLASH;
        classes[static_cast<unsigned char>('/')] |= CHAR_SPACE_OR_SLASH;
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (letter || digit || c == '_' || c == '$' || c >= 0x80)
                classes[c] |= CHAR_NAME;
            if (digit)
                classes[c] |= CHAR_DIGIT;
        }
        for (char c : {'"', '\'', '\\', '\r', '\n'})
            classes[static_cast<unsigned char>(c)] |= CHAR_TEXT_STOP;
    }
    bool is(char c, CharClass cls) const { return (classes[static_cast<unsigned char>(c)] & cls) != 0; }
};

constexpr CharTable CHARS;

// True when some byte of the word equals b (may also flag bytes after a true match).
std::uint64_t has_byte(std::uint64_t word, std::uint8_t b)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    const std::uint64_t x = word ^ (ONES * b);
    return (x - ONES) & ~x & (ONES * 0x80);
}

// The first byte at or after p that ends a plain run inside quotes, eight bytes at a time.
const char* find_text_stop(const char* p, const char* end)
{
    // Most texts are short or full of escapes: look at a few bytes one by one first.
    for (const char* scalar_end = p + std::min<std::ptrdiff_t>(end - p, 8); p < scalar_end; ++p) {
        if (CHARS.is(*p, CHAR_TEXT_STOP))
            return p;
    }
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (has_byte(word, '"') | has_byte(word, '\'') | has_byte(word, '\\') |
            has_byte(word, '\r') | has_byte(word, '\n'))
            break;
        p += 8;
    }
    while (p < end && !CHARS.is(*p, CHAR_TEXT_STOP))
        ++p;
    return p;
}

int hex_value(char c) { return CHARS.hex[static_cast<unsigned char>(c)]; }

// Magnitude of a decimal literal that to_chars found out of range: infinite or zero.
double out_of_range_value(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t pos = negative ? 1 : 0;
    long long magnitude = 0;  // position of the first significant digit relative to the point
    bool seen_point = false, seen_digit = false;
    for (; pos < text.size() && text[pos] != 'e' && text[pos] != 'E'; ++pos) {
        if (text[pos] == '.') {
            seen_point = true;
        } else if (!seen_digit && text[pos] == '0') {
            if (seen_point)
                --magnitude;
        } else {
            seen_digit = true;
            if (!seen_point)
                ++magnitude;
        }
    }
    long long exponent = 0;
    if (pos < text.size()) {
        ++pos;
        const bool exponent_negative = pos < text.size() && text[pos] == '-';
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            ++pos;
        for (; pos < text.size() && exponent < 1000000000; ++pos)
            exponent = exponent * 10 + (text[pos] - '0');
        if (exponent_negative)
            exponent = -exponent;
    }
    const double value = magnitude + exponent > 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

// A checked decimal literal: optional "-", digits, fraction, exponent.
double parse_decimal(std::string_view text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return out_of_range_value(text);
    return value;
}

// The closing quote of a quoted text whose body starts at p; nullptr when the text has a line
// break or no closing quote.
const char* find_text_end(const char* p, const char* end, char quote)
{
    for (;;) {
        p = find_text_stop(p, end);
        if (p == end || *p == '\r' || *p == '\n')
            return nullptr;
        if (*p == quote)
            return p;
        if (*p == '\\') {
            if (end - p < 2 || p[1] == '\r' || p[1] == '\n')
                return nullptr;
            // Past a \u escape at once: four characters that are not all hexadecimal digits
            // fail the decoding anyway.
            p += p[1] == 'u' && end - p >= 6 ? 6 : 2;
        } else {
            ++p;  // the other quote
        }
    }
}

// The value of count hexadecimal digits at p; -1 when one is not a digit.
std::int32_t hex_digits(const char* p, int count)
{
    std::int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Decodes the body of a quoted text (found by find_text_end) into out, which has room for as
// many bytes as the body: no escape decodes longer than it is written. Returns the decoded size,
// or npos for a broken escape.
std::size_t decode_text_body(const char* p, const char* end, char* out)
{
    static constexpr char SIMPLE_ESCAPES[] = "b\bf\fn\nr\rt\tv\v";
    char* const start = out;
    while (p < end) {
        const char* run = p;
        p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            p = end;
        std::memcpy(out, run, static_cast<std::size_t>(p - run));
        out += p - run;
        if (p == end)
            break;
        const char c = p[1];  // find_text_end saw to it that one follows
        p += 2;
        if (c == 'u' || c == 'x') {
            const int count = c == 'u' ? 4 : 2;
            const std::int32_t unit = end - p >= count ? hex_digits(p, count) : -1;
            if (unit < 0)
                return std::string::npos;
            p += count;
            std::uint32_t code = static_cast<std::uint32_t>(unit);
            if (is_high_surrogate(code) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                const std::int32_t low = hex_digits(p + 2, 4);
                if (low >= 0 && is_low_surrogate(static_cast<std::uint32_t>(low))) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                    p += 6;
                }
            }
            out += put_utf8(out, code);
        } else if (const char* simple = c != 0 ? std::strchr(SIMPLE_ESCAPES, c) : nullptr;
                   simple != nullptr && (simple - SIMPLE_ESCAPES) % 2 == 0) {
            *out++ = simple[1];
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            --p;  // any other character stands for itself; this one is copied with the next run
        } else {
            *out++ = c;
        }
    }
    return static_cast<std::size_t>(out - start);
}

// The members of the containers still open while parsing, in segments of a fixed size: growing
// moves nothing, so a long list is held at most twice (here and then in the arena), never the
// three times a doubling array holds while it moves.
class MemberStack {
public:
    std::size_t size() const { return size_; }

    Member& operator[](std::size_t position) { return segments_[position >> SEGMENT_BITS][position & SEGMENT_MASK]; }

    void push_back(const Member& member)
    {
        if ((size_ >> SEGMENT_BITS) == segments_.size())
            segments_.push_back(std::make_unique<Member[]>(SEGMENT_SIZE));
        (*this)[size_++] = member;
    }

    // Drops the members from size on; the segments stay for the next container.
    void resize(std::size_t size) { size_ = std::min(size, size_); }

    // Copies the members from first on to out, which has room for them all.
    void move_to(std::size_t first, Member* out)
    {
        while (first < size_) {
            const std::size_t count = std::min(SEGMENT_SIZE - (first & SEGMENT_MASK), size_ - first);
            std::memcpy(static_cast<void*>(out), &(*this)[first], count * sizeof(Member));
            out += count;
            first += count;
        }
    }

private:
    static constexpr std::size_t SEGMENT_BITS = 10;
    static constexpr std::size_t SEGMENT_SIZE = std::size_t{1} << SEGMENT_BITS;
    static constexpr std::size_t SEGMENT_MASK = SEGMENT_SIZE - 1;

    std::vector<std::unique_ptr<Member[]>> segments_;
    std::size_t size_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, Arena& arena)
        : p_(text.data()), end_(text.data() + text.size()), arena_(arena)
    {
    }

    // Exactly one value with nothing but white space and comments around it.
    bool parse_document(Value& out)
    {
        if (!skip_space() || p_ == end_ || !parse_value(out, 0) || !skip_space())
            return false;
        return p_ == end_;
    }

    // A quoted text whose opening quote is at the cursor, as in a path's brackets.
    bool parse_quoted(std::string& out)
    {
        if (p_ == end_)
            return false;
        const char* body = p_ + 1;
        const char* close = find_text_end(body, end_, *p_);
        if (close == nullptr)
            return false;
        out.resize(static_cast<std::size_t>(close - body));
        const std::size_t size = decode_text_body(body, close, out.data());
        if (size == std::string::npos)
            return false;
        out.resize(size);
        p_ = close + 1;
        return true;
    }

    int depth() const { return max_depth_; }
    const char* position() const { return p_; }

private:
    bool skip_space()
    {
        if (p_ < end_ && !CHARS.is(*p_, CHAR_SPACE_OR_SLASH))
            return true;
        return skip_space_and_comments();
    }

    bool skip_space_and_comments()
    {
        while (p_ < end_) {
            if (CHARS.is(*p_, CHAR_SPACE)) {
                ++p_;
            } else if (*p_ == '/' && end_ - p_ >= 2 && p_[1] == '/') {
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
                    ++p_;
            } else if (*p_ == '/' && end_ - p_ >= 2 && p_[1] == '*') {
                const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
                const std::size_t close = rest.find("*/");
                if (close == std::string_view::npos)
                    return false;
                p_ += 2 + close + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    bool take(char c)
    {
        if (!skip_space() || p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    bool parse_value(Value& out, int depth)
    {
        switch (*p_) {
        case '{':
            return parse_container(out, Kind::OBJECT, '}', depth + 1);
        case '[':
            return parse_container(out, Kind::ARRAY, ']', depth + 1);
        case '"':
        case '\'': {
            std::string_view text;
            if (!parse_text(text))
                return false;
            out = Value(Kind::TEXT);
            out.text = text.data();
            out.size = static_cast<std::uint32_t>(text.size());
            return true;
        }
        default:
            break;
        }
        if (CHARS.is(*p_, CHAR_DIGIT) || *p_ == '-' || *p_ == '+' || *p_ == '.') {
            out = Value(Kind::NUMBER);
            return parse_number(out.number);
        }
        return parse_word(out);
    }

    // Members or elements gather on one stack shared by every level and move into the arena
    // at the closing bracket, each list in one piece of exactly its size.
    bool parse_container(Value& out, Kind kind, char close, int depth)
    {
        if (depth > JSON_MAX_DEPTH)
            return false;
        max_depth_ = std::max(max_depth_, depth);
        ++p_;
        const std::size_t first = stack_.size();
        DuplicateFinder names;
        if (!skip_space() || p_ == end_)
            return false;
        if (*p_ == close) {
            ++p_;
        } else {
            for (;;) {
                if (!skip_space() || p_ == end_)
                    return false;
                std::size_t position = stack_.size();
                if (kind == Kind::ARRAY) {
                    stack_.push_back(Member{"", 0, Value()});
                } else {
                    std::string_view name;
                    if (!parse_name(name) || !take(':') || !skip_space() || p_ == end_)
                        return false;
                    position = names.find_or_add(stack_, first, name);
                }
                Value value;
                if (!parse_value(value, depth) || !skip_space() || p_ == end_)
                    return false;
                stack_[position].value = value;
                const char c = *p_++;
                if (c == close)
                    break;
                if (c != ',')
                    return false;
            }
        }
        const std::size_t count = stack_.size() - first;
        if (count > MAX_TREE_COUNT)
            return false;
        out = Value(kind);
        out.size = static_cast<std::uint32_t>(count);
        if (count > 0) {
            out.list = new_member_list(arena_, count);
            stack_.move_to(first, out.list->items());
        }
        stack_.resize(first);
        if (kind == Kind::OBJECT)
            rebuild_index(arena_, out);
        return true;
    }

    // Finds a repeated member name among the members of the object being parsed: a scan while
    // there are few, a hash table of stack positions once there are many.
    class DuplicateFinder {
    public:
        std::size_t find_or_add(MemberStack& stack, std::size_t first, std::string_view name)
        {
            const std::size_t count = stack.size() - first;
            if (slots_.empty() && count >= INDEXED_MEMBER_COUNT)
                rehash(stack, first, 64);
            if (slots_.empty()) {
                for (std::size_t i = first; i < stack.size(); ++i) {
                    if (stack[i].name_view() == name)
                        return i;
                }
            } else {
                const std::size_t mask = slots_.size() - 1;
                std::size_t slot = hash_name(name) & mask;
                for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
                    if (stack[first + slots_[slot] - 1].name_view() == name)
                        return first + slots_[slot] - 1;
                }
                slots_[slot] = static_cast<std::uint32_t>(count + 1);
            }
            stack.push_back(Member{name.data(), static_cast<std::uint32_t>(name.size()), Value()});
            if (!slots_.empty() && (count + 1) * 2 > slots_.size())
                rehash(stack, first, slots_.size() * 2);
            return stack.size() - 1;
        }

    private:
        void rehash(MemberStack& stack, std::size_t first, std::size_t size)
        {
            slots_.assign(size, 0);
            const std::size_t mask = size - 1;
            for (std::size_t i = first; i < stack.size(); ++i) {
                std::size_t slot = hash_name(stack[i].name_view()) & mask;
                while (slots_[slot] != 0)
                    slot = (slot + 1) & mask;
                slots_[slot] = static_cast<std::uint32_t>(i - first + 1);
            }
        }

        std::vector<std::uint32_t> slots_;
    };

    // A member name, in the arena: a quoted text, a bare name, or a decimal number whose
    // digits are the name.
    bool parse_name(std::string_view& out)
    {
        if (*p_ == '"' || *p_ == '\'')
            return parse_text(out);
        const char* start = p_;
        if (CHARS.is(*p_, CHAR_DIGIT)) {
            double ignored;
            if (!parse_number(ignored))
                return false;
        } else {
            while (p_ < end_ && CHARS.is(*p_, CHAR_NAME))
                ++p_;
        }
        const std::size_t size = static_cast<std::size_t>(p_ - start);
        out = std::string_view(arena_.copy(std::string_view(start, size)), size);
        return size > 0;
    }

    bool parse_word(Value& out)
    {
        const char* start = p_;
        while (p_ < end_ && CHARS.is(*p_, CHAR_NAME))
            ++p_;
        const std::string_view word(start, static_cast<std::size_t>(p_ - start));
        if (word == "true" || word == "false") {
            out.kind = Kind::BOOLEAN;
            out.boolean = word == "true";
            return true;
        }
        if (word == "null") {
            out.kind = Kind::NULL_VALUE;
            return true;
        }
        return false;
    }

    // A quoted text at the cursor, decoded into the arena.
    bool parse_text(std::string_view& out)
    {
        const char* body = p_ + 1;
        const char* close = find_text_end(body, end_, *p_);
        if (close == nullptr || static_cast<std::size_t>(close - body) > MAX_TREE_COUNT)
            return false;
        char* text = static_cast<char*>(arena_.allocate(static_cast<std::size_t>(close - body)));
        const std::size_t size = decode_text_body(body, close, text);
        if (size == std::string::npos)
            return false;
        out = std::string_view(size > 0 ? text : "", size);
        p_ = close + 1;
        return true;
    }

    bool skip_digits()
    {
        const char* start = p_;
        while (p_ < end_ && CHARS.is(*p_, CHAR_DIGIT))
            ++p_;
        return p_ != start;
    }

    // Optional sign, digits with optional fraction (".5" and "5." as in JavaScript), exponent.
    bool parse_number(double& out)
    {
        const char* start = p_;
        const bool plus = *p_ == '+';
        if (*p_ == '+' || *p_ == '-')
            ++p_;
        bool digits = skip_digits();
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            digits = skip_digits() || digits;
        }
        if (!digits)
            return false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!skip_digits())
                return false;
        }
        if (plus)
            ++start;
        out = parse_decimal(std::string_view(start, static_cast<std::size_t>(p_ - start)));
        return true;
    }

    const char* p_;
    const char* end_;
    Arena& arena_;
    MemberStack stack_;
    int max_depth_ = 0;
};

// The value a text holds, in the arena; false (and out untouched) when it does not parse.
bool parse_unicode(std::string_view text, Arena& arena, Value& out, int& depth)
{
    Parser parser(text, arena);
    Value value;
    if (!parser.parse_document(value))
        return false;
    out = value;
    depth = parser.depth();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writer: compact JSON text.

bool needs_unicode_escape(std::uint32_t code)
{
    struct Range {
        std::uint32_t first, last;
    };
    static constexpr Range RANGES[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0604},
        {0x070F, 0x070F}, {0x17B4, 0x17B5}, {0x200C, 0x200F}, {0x2028, 0x202F},
        {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFF},
    };
    for (const Range& range : RANGES) {
        if (code >= range.first && code <= range.last)
            return true;
    }
    return false;
}

void append_unicode_escape(std::string& out, std::uint32_t unit)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(HEX[(unit >> shift) & 0xF]);
}

constexpr std::uint32_t BACKSLASH_MARKER = 0x2400;

// A text in double quotes. With marker_backslashes, each U+2400 is written as the raw backslash
// it stands for.
void append_quoted(std::string& out, std::string_view text, bool marker_backslashes)
{
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t run = pos;
        while (pos < text.size()) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7F)
                break;
            ++pos;
        }
        out.append(text.data() + run, pos - run);
        if (pos == text.size())
            break;
        const std::size_t start = pos;
        const std::uint32_t code = next_code(text, pos);
        switch (code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (code == BACKSLASH_MARKER && marker_backslashes) {
                out.push_back('\\');
            } else if (needs_unicode_escape(code)) {
                append_unicode_escape(out, code);
            } else {
                out.append(text.data() + start, pos - start);
            }
        }
    }
    out.push_back('"');
}

// Bounded by the tree's depth limit. With marker_backslashes, the texts set_text stored are
// written with their backslashes as they are.
void append_json(std::string& out, const Value& value, bool marker_backslashes)
{
    switch (value.kind) {
    case Kind::UNDEFINED:
    case Kind::NULL_VALUE:
        out += "null";
        return;
    case Kind::BOOLEAN:
        out += value.boolean ? "true" : "false";
        return;
    case Kind::NUMBER:
        append_js_number(out, value.number);
        return;
    case Kind::TEXT:
        append_quoted(out, value.text_view(), marker_backslashes && value.marked);
        return;
    case Kind::ARRAY: {
        out.push_back('[');
        bool first = true;
        for (const Member& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            append_json(out, element.value, marker_backslashes);
        }
        out.push_back(']');
        return;
    }
    case Kind::OBJECT: {
        out.push_back('{');
        bool first = true;
        for (const Member& member : value) {
            if (member.value.kind == Kind::UNDEFINED)
                continue;
            if (!first)
                out.push_back(',');
            first = false;
            append_quoted(out, member.name_view(), false);
            out.push_back(':');
            append_json(out, member.value, marker_backslashes);
        }
        out.push_back('}');
        return;
    }
    }
}

// JSON text in code page 936. A character the code page cannot hold is written as a \u escape
// (a pair of them beyond U+FFFF), so that the text reads back to the same tree. Outside its
// texts and names JSON is ASCII, so every such character stands inside quotes.
TextValue json_to_code_page(std::string_view json)
{
    if (is_ascii(json))
        return TextValue(json);
    const std::u16string units = utf8_to_utf16(json);
    TextValue bytes = from_utf16(units, CODE_PAGE_GBK);
    if (to_utf16(bytes, CODE_PAGE_GBK) == units)
        return bytes;
    // Some character is missing from the code page: find them one by one.
    bytes.clear();
    for (std::size_t i = 0; i < units.size();) {
        if (units[i] < 0x80) {
            bytes.push_back(static_cast<char>(units[i++]));
            continue;
        }
        const bool pair = is_high_surrogate(units[i]) && i + 1 < units.size() &&
                          is_low_surrogate(units[i + 1]);
        const std::u16string_view character(units.data() + i, pair ? 2 : 1);
        const std::string encoded = from_utf16(character, CODE_PAGE_GBK);
        if (to_utf16(encoded, CODE_PAGE_GBK) == character) {
            bytes += encoded;
        } else {
            for (char16_t unit : character)
                append_unicode_escape(bytes, unit);
        }
        i += character.size();
    }
    return bytes;
}

// The JSON text of a value in code page 936; "" when there is none. With marker_backslashes,
// the texts set_text stored are written with their backslashes as they are.
TextValue json_text(const Value* value, bool marker_backslashes = false)
{
    std::string out;
    if (value != nullptr && value->kind != Kind::UNDEFINED)
        append_json(out, *value, marker_backslashes);
    return json_to_code_page(out);
}

// What a value reads as text: texts as they are, numbers in the 13-digit form.
TextValue value_as_text(const Value* value)
{
    if (value == nullptr)
        return TextValue();
    switch (value->kind) {
    case Kind::TEXT:
        return to_code_page(value->text_view());
    case Kind::NUMBER:
        return number_to_text(value->number);
    case Kind::BOOLEAN:
        return value->boolean ? "true" : "false";
    case Kind::ARRAY:
    case Kind::OBJECT:
        return json_text(value);
    default:
        return TextValue();
    }
}

// ---------------------------------------------------------------------------------------------
// Paths

// How a caller's path joins the root (see the operations in json.h).
enum class Join {
    BRACKET,        // "[..." follows the root directly, anything else follows a "."
    DOT,            // always follows a "."
    EMPTY,          // "" is the root itself, anything else follows a "."
    EMPTY_BRACKET,  // "" is the root itself, otherwise as BRACKET
};

struct PathStep {
    enum { NAME, QUOTED, INDEX } kind = NAME;
    std::string_view name;  // for an index: its canonical decimal text
    std::uint64_t index = 0;
};

// JavaScript keys up to this are array indices; larger numbers name plain properties.
constexpr std::uint64_t MAX_ARRAY_INDEX = 0xFFFFFFFEull;
// A write may extend an array by at most this many elements.
constexpr std::uint64_t MAX_ARRAY_GROWTH = 1u << 20;

// Reads the steps of a joined path one at a time.
class PathCursor {
public:
    PathCursor(std::string_view path, Join join) : path_(path)
    {
        const bool empty_is_root = join == Join::EMPTY || join == Join::EMPTY_BRACKET;
        const bool bracket_direct = join == Join::BRACKET || join == Join::EMPTY_BRACKET;
        root_only_ = empty_is_root && path.empty();
        implied_dot_ = !(bracket_direct && !path.empty() && path[0] == '[');
    }

    bool done() const { return root_only_ || (pos_ == path_.size() && !implied_dot_); }

    // False when the rest of the path does not read as a step.
    bool next(PathStep& step)
    {
        if (implied_dot_) {
            implied_dot_ = false;
            return read_name(step);
        }
        if (pos_ >= path_.size())
            return false;
        const char c = path_[pos_++];
        if (c == '.')
            return read_name(step);
        if (c == '[')
            return read_bracket(step);
        return false;
    }

private:
    bool read_name(PathStep& step)
    {
        const std::size_t start = pos_;
        while (pos_ < path_.size() && CHARS.is(path_[pos_], CHAR_NAME))
            ++pos_;
        step.kind = PathStep::NAME;
        step.name = path_.substr(start, pos_ - start);
        return pos_ != start;
    }

    bool read_bracket(PathStep& step)
    {
        if (pos_ < path_.size() && (path_[pos_] == '"' || path_[pos_] == '\'')) {
            Arena unused;  // a quoted text allocates nothing
            Parser parser(path_.substr(pos_), unused);
            scratch_.clear();
            if (!parser.parse_quoted(scratch_))
                return false;
            pos_ += static_cast<std::size_t>(parser.position() - (path_.data() + pos_));
            step.kind = PathStep::QUOTED;
            step.name = scratch_;
        } else {
            const std::size_t start = pos_;
            while (pos_ < path_.size() && CHARS.is(path_[pos_], CHAR_DIGIT))
                ++pos_;
            if (pos_ == start)
                return false;
            std::size_t first = start;
            while (first + 1 < pos_ && path_[first] == '0')
                ++first;
            step.kind = PathStep::INDEX;
            step.name = path_.substr(first, pos_ - first);
            step.index = 0;
            for (char c : step.name)
                step.index = std::min<std::uint64_t>(step.index * 10 + static_cast<unsigned>(c - '0'),
                                                     MAX_ARRAY_INDEX + 1);
        }
        if (pos_ >= path_.size() || path_[pos_] != ']')
            return false;
        ++pos_;
        return true;
    }

    std::string_view path_;
    std::size_t pos_ = 0;
    bool root_only_ = false;
    bool implied_dot_ = true;
    std::string scratch_;
};

// The array index a step names, if it names one.
bool element_index(const PathStep& step, std::uint64_t& index)
{
    if (step.kind == PathStep::INDEX) {
        index = step.index;
        return index <= MAX_ARRAY_INDEX;
    }
    if (step.kind != PathStep::QUOTED || step.name.empty() || step.name.size() > 10)
        return false;
    if (step.name.size() > 1 && step.name[0] == '0')
        return false;
    index = 0;
    for (char c : step.name) {
        if (!CHARS.is(c, CHAR_DIGIT))
            return false;
        index = index * 10 + static_cast<unsigned>(c - '0');
    }
    return index <= MAX_ARRAY_INDEX;
}

// One step down; nullptr when it gives no value.
Value* step_into(Value& value, const PathStep& step)
{
    if (value.kind == Kind::OBJECT) {
        Member* member = find_member(value, step.name);
        return member ? &member->value : nullptr;
    }
    std::uint64_t index;
    if (value.kind == Kind::ARRAY && element_index(step, index) && index < value.size)
        return &value.children()[index].value;
    return nullptr;
}

struct Found {
    Value* value = nullptr;  // nullptr: absent
    bool blocked = false;    // the path cannot be followed
};

Found resolve(Value& root, std::string_view path, Join join)
{
    PathCursor cursor(path, join);
    Found found{&root, false};
    PathStep step;
    while (!cursor.done()) {
        if (found.value == nullptr || !found.value->has_value() || !cursor.next(step))
            return Found{nullptr, true};
        found.value = step_into(*found.value, step);
    }
    return found;
}

// The slot a write at the path stores into, created when missing; nullptr when the write
// cannot be carried out. depth receives the number of steps below the root.
Value* write_slot(Arena& arena, Value& root, std::string_view path, Join join, int& depth)
{
    PathCursor cursor(path, join);
    Value* value = &root;
    PathStep step;
    depth = 0;
    while (!cursor.done()) {
        if (!value->has_value() || !cursor.next(step))
            return nullptr;
        ++depth;
        if (!cursor.done()) {
            value = step_into(*value, step);
            if (value == nullptr)
                return nullptr;
            continue;
        }
        if (value->kind == Kind::OBJECT)
            return member_slot(arena, *value, step.name);
        std::uint64_t index;
        if (value->kind != Kind::ARRAY || !element_index(step, index) ||
            index >= value->size + MAX_ARRAY_GROWTH ||
            !extend_array(arena, *value, static_cast<std::size_t>(index) + 1))
            return nullptr;
        return &value->children()[index].value;
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// JsonDocument

struct JsonTree {
    Arena arena;
    Value root{Kind::OBJECT};
    bool backslash_marker = true;
};

namespace {

// The value a write stores, already in the tree's arena; invalid: nothing is stored.
struct Operand {
    bool valid = false;
    Value value;
    int depth = 0;
};

Operand text_operand(Arena& arena, std::string_view text)
{
    Operand operand;
    operand.valid = make_text(arena, text, operand.value);
    return operand;
}

Operand parsed_operand(Arena& arena, const TextValue& text)
{
    Operand operand;
    operand.valid = parse_unicode(UnicodeText(text).view(), arena, operand.value, operand.depth);
    return operand;
}

// A raw value is parsed, any other stored as a text; an empty raw value stores nothing.
Operand raw_or_text_operand(Arena& arena, const TextValue& text, bool raw)
{
    if (!raw)
        return text_operand(arena, UnicodeText(text).view());
    if (text_of(text).empty())
        return Operand();
    return parsed_operand(arena, text);
}

// Stores the operand at the path when the path can be followed and the tree stays within depth.
void store(JsonTree& tree, const TextValue& path, Join join, const Operand& operand)
{
    if (!operand.valid)
        return;
    int depth = 0;
    Value* slot = write_slot(tree.arena, tree.root, UnicodeText(path).view(), join, depth);
    if (slot != nullptr && depth + operand.depth <= JSON_MAX_DEPTH)
        *slot = operand.value;
}

// The whole root replaced by a value built in an arena of its own.
void replace_root(JsonTree& tree, Arena& arena, const Value& root)
{
    tree.arena.swap(arena);
    tree.root = root;
}

std::string decimal_text(std::int64_t number) { return std::to_string(number); }

// The element of an array by index, or the member of an object named by the index's text.
Value* element_of(const Value* container, std::int64_t index)
{
    if (container == nullptr)
        return nullptr;
    if (container->kind == Kind::ARRAY) {
        if (index < 0 || static_cast<std::uint64_t>(index) >= container->size)
            return nullptr;
        return &container->children()[index].value;
    }
    if (container->kind == Kind::OBJECT) {
        Member* member = find_member(*container, decimal_text(index));
        return member ? &member->value : nullptr;
    }
    return nullptr;
}

// Removes an element of an array; a negative index counts from the end.
void remove_array_element(Arena& arena, Value& array, std::int64_t index)
{
    const auto size = static_cast<std::int64_t>(array.size);
    const std::int64_t position = index < 0 ? size + index : index;
    if (array.kind == Kind::ARRAY && position >= 0 && position < size)
        remove_child(arena, array, static_cast<std::size_t>(position));
}

}  // namespace

JsonDocument::JsonDocument(bool backslash_marker) : tree_(std::make_shared<JsonTree>())
{
    tree_->backslash_marker = backslash_marker;
}

JsonDocument::~JsonDocument() = default;

bool JsonDocument::parse(const TextValue& text)
{
    JsonTree& tree = *tree_;
    tree.arena.clear();
    tree.root = Value(Kind::NULL_VALUE);
    const UnicodeText unicode(text);
    if (unicode.view().empty()) {
        tree.root = Value();
        return false;
    }
    int depth = 0;
    if (!parse_unicode(unicode.view(), tree.arena, tree.root, depth))
        tree.arena.clear();
    return tree.root.has_value();
}

TextValue JsonDocument::to_text() const
{
    return json_text(&tree_->root, tree_->backslash_marker);
}

void JsonDocument::set_text(const TextValue& path, const TextValue& value, bool value_is_json)
{
    JsonTree& tree = *tree_;
    if (value_is_json) {
        store(tree, path, Join::BRACKET, parsed_operand(tree.arena, value.empty() ? "{}" : value));
        return;
    }
    const UnicodeText unicode(value);
    std::string text;
    for (char c : unicode.view()) {
        if (c == '\\')
            text += "\xE2\x90\x80";  // U+2400 holds the backslash
        else
            text.push_back(c);
    }
    Operand operand = text_operand(tree.arena, text);
    operand.value.marked = true;
    store(tree, path, Join::BRACKET, operand);
}

void JsonDocument::set_value(const TextValue& path, const TextValue& value)
{
    Operand operand;
    if (text_of(value).empty())
        operand.valid = true;  // a member without value
    else
        operand = parsed_operand(tree_->arena, value);
    store(*tree_, path, Join::DOT, operand);
}

void JsonDocument::set_number(const TextValue& path, double number)
{
    if (!std::isfinite(number))
        return;
    Operand operand;
    operand.valid = true;
    operand.value = Value(Kind::NUMBER);
    operand.value.number = round_13(number);
    store(*tree_, path, Join::DOT, operand);
}

double JsonDocument::get_number(const TextValue& path) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::DOT);
    return found.value && found.value->kind == Kind::NUMBER ? found.value->number : 0;
}

TextValue JsonDocument::get_json(const TextValue& path) const
{
    return json_text(resolve(tree_->root, UnicodeText(path).view(), Join::DOT).value);
}

TextValue JsonDocument::get_text(const TextValue& path, bool as_json) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::BRACKET);
    return as_json ? json_text(found.value) : value_as_text(found.value);
}

JsonDocument JsonDocument::get_object(const TextValue& path) const
{
    JsonDocument document(tree_->backslash_marker);
    const Value* value = resolve(tree_->root, UnicodeText(path).view(), Join::BRACKET).value;
    document.tree_->root = value ? clone(document.tree_->arena, *value) : Value();
    return document;
}

std::int32_t JsonDocument::member_count(const TextValue& path) const
{
    const Value* value = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY_BRACKET).value;
    return value != nullptr && value->is_container() ? static_cast<std::int32_t>(value->size) : 0;
}

void JsonDocument::array_push(const TextValue& value, const TextValue& path, bool raw)
{
    JsonTree& tree = *tree_;
    const Operand operand = raw_or_text_operand(tree.arena, value, raw);
    if (raw && !operand.valid && !text_of(value).empty())
        return;  // a raw value that does not parse changes nothing, not even the array
    int depth = 0;
    Value* slot = write_slot(tree.arena, tree.root, UnicodeText(path).view(), Join::EMPTY, depth);
    if (slot == nullptr || depth + 1 + operand.depth > JSON_MAX_DEPTH)
        return;
    if (slot->kind != Kind::ARRAY)
        *slot = Value(Kind::ARRAY);
    if (!operand.valid)
        return;
    if (Member* element = append_child(tree.arena, *slot))
        element->value = operand.value;
}

JsonDocument JsonDocument::get_element(std::int32_t index, const TextValue& path) const
{
    JsonDocument document(tree_->backslash_marker);
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY);
    const Value* element = element_of(found.value, index);
    document.tree_->root = element ? clone(document.tree_->arena, *element) : Value();
    return document;
}

TextValue JsonDocument::get_element_text(std::int32_t index, const TextValue& path,
                                         bool as_json) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY);
    const Value* element = element_of(found.value, index);
    return as_json ? json_text(element) : value_as_text(element);
}

void JsonDocument::set_element(std::int32_t index, const TextValue& value, bool raw)
{
    JsonTree& tree = *tree_;
    Value& root = tree.root;
    if (!root.is_container())
        return;
    const Operand operand = raw_or_text_operand(tree.arena, value, raw);
    if (!operand.valid || 1 + operand.depth > JSON_MAX_DEPTH)
        return;
    Value* slot = nullptr;
    if (root.kind == Kind::OBJECT) {
        slot = member_slot(tree.arena, root, decimal_text(index));
    } else if (index >= 0 && static_cast<std::uint64_t>(index) < root.size + MAX_ARRAY_GROWTH &&
               extend_array(tree.arena, root, static_cast<std::size_t>(index) + 1)) {
        slot = &root.children()[index].value;
    }
    if (slot != nullptr)
        *slot = operand.value;
}

void JsonDocument::remove_element(std::int32_t index)
{
    remove_array_element(tree_->arena, tree_->root, index);
}

void JsonDocument::remove_path_element(const TextValue& path)
{
    // name[index]: the name is what comes before the first "[", the index what lies between it
    // and the next "]". Searched in Unicode, so a trail byte of a two-byte character never counts.
    const UnicodeText unicode(path);
    const std::string_view text = unicode.view();
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos)
        return;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos)
        return;
    const std::string_view index_text = text.substr(open + 1, close - open - 1);
    std::int32_t index = 0;
    const char* end = index_text.data() + index_text.size();
    const auto parsed = std::from_chars(index_text.data(), end, index);
    if (parsed.ec != std::errc() || parsed.ptr != end)
        return;
    if (Value* array = resolve(tree_->root, text.substr(0, open), Join::BRACKET).value)
        remove_array_element(tree_->arena, *array, index);
}

void JsonDocument::delete_property(const TextValue& path)
{
    const UnicodeText unicode(path);
    PathCursor cursor(unicode.view(), Join::BRACKET);
    Value* parent = &tree_->root;
    PathStep step;
    while (!cursor.done()) {
        if (!parent->has_value() || !cursor.next(step))
            return;
        if (cursor.done())
            break;
        parent = step_into(*parent, step);
        if (parent == nullptr)
            return;
    }
    if (parent->kind == Kind::OBJECT) {
        if (Member* member = find_member(*parent, step.name))
            remove_child(tree_->arena, *parent, static_cast<std::size_t>(member - parent->children()));
        return;
    }
    if (Value* element = step_into(*parent, step))
        *element = Value(Kind::NULL_VALUE);
}

void JsonDocument::reset(int type)
{
    if (type == JSON_NULL || type == JSON_OBJECT || type == JSON_ARRAY) {
        tree_->arena.clear();
        tree_->root = Value(type == JSON_ARRAY ? Kind::ARRAY : Kind::OBJECT);
    }
}

bool JsonDocument::set_root(const TextValue& value, bool raw)
{
    Arena arena;
    const Operand operand = raw_or_text_operand(arena, value, raw);
    if (!operand.valid)
        return false;
    replace_root(*tree_, arena, operand.value);
    const Value& root = tree_->root;
    return (root.kind == Kind::BOOLEAN && root.boolean) ||
           (root.kind == Kind::NUMBER && root.number != 0);
}

bool JsonDocument::has_property(const TextValue& path) const
{
    const Value* value = resolve(tree_->root, UnicodeText(path).view(), Join::DOT).value;
    return value != nullptr && value->has_value();
}

std::int32_t JsonDocument::member_names(std::vector<TextValue>& names, const TextValue& path) const
{
    names.clear();
    const Value* value = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY_BRACKET).value;
    if (value == nullptr || !value->is_container())
        return 0;
    names.reserve(value->size);
    for (std::uint32_t i = 0; i < value->size; ++i)
        names.push_back(value->kind == Kind::ARRAY ? decimal_text(i)
                                                   : to_code_page(value->children()[i].name_view()));
    return static_cast<std::int32_t>(names.size());
}

JsonType JsonDocument::type_of(const TextValue& path) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY);
    if (found.blocked)
        return JSON_OTHER;
    if (found.value == nullptr)
        return JSON_NULL;
    static constexpr JsonType TYPES[] = {JSON_NULL,   JSON_NULL,  JSON_BOOLEAN, JSON_NUMBER,
                                         JSON_STRING, JSON_ARRAY, JSON_OBJECT};
    return TYPES[static_cast<int>(found.value->kind)];
}

void JsonDocument::clear() { reset(JSON_OBJECT); }

TextValue number_to_text(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number < 0 ? "-Infinity" : "Infinity";
    const Digits d = scientific_digits(number, 12);
    std::string digits(d.digits, static_cast<std::size_t>(d.count));
    std::string out = d.negative ? "-" : "";
    const int exponent = d.exponent;
    if (exponent < -4 || exponent >= 13) {
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        append_exponent(out, exponent, 3);
        return out;
    }
    // Fixed form with 12 - exponent decimals, trailing zeros dropped.
    std::string whole, fraction;
    if (exponent >= 0) {
        whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
        fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    out += whole;
    if (!fraction.empty())
        out += "." + fraction;
    return out;
}
