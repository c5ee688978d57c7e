// Duplicate removal's search without searching: the rule is that a row goes when its address is
// found, ignoring case, anywhere in the text joined from the rows kept before it. Searching that
// text once per row costs the rows times the text. Here every address is known before the first
// row is looked at, so one automaton of all of them (Aho-Corasick) reads the joined text once as
// it grows and marks each address the moment the text first holds it; a row's question is then
// whether its address is marked. Time and memory grow with the bytes of the rows.
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "player/app/lists/list_file.h"

namespace {

const TextValue LINE_BREAK = "\r\n";
const TextValue JOIN_SEPARATOR = ",,,";

// A byte as the search compares it. The search walks characters from the first byte of the
// text: a byte of 0x80 or more begins a two-byte character, ASCII letters fold to lower case,
// and a character's second byte is compared exactly. A second byte becomes a symbol of its own
// (256 and up), so the symbols of the text and of an address are equal exactly where the search
// matches, and a match can never begin on a second byte (the first symbol of an address is
// never one).
class SymbolWalk {
public:
    uint16_t next(unsigned char byte) {
        const uint16_t symbol = second_byte_ ? uint16_t(256 | byte) : fold(byte);
        second_byte_ = !second_byte_ && byte >= 0x80;
        return symbol;
    }

private:
    static uint16_t fold(unsigned char byte) { return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte; }

    bool second_byte_ = false;
};

constexpr int SYMBOL_BITS = 9;
constexpr uint32_t NO_NODE = std::numeric_limits<uint32_t>::max();
constexpr uint32_t ROOT = 0;

// The automaton's edges, (node, symbol) to node, in one open-addressed table that doubles
// when half full.
class EdgeTable {
public:
    EdgeTable() { resize(1024); }

    uint32_t find(uint32_t node, uint16_t symbol) const {
        const uint64_t key = key_of(node, symbol);
        for (size_t slot = slot_of(key);; slot = (slot + 1) & mask_) {
            if (keys_[slot] == key) return targets_[slot];
            if (keys_[slot] == EMPTY) return NO_NODE;
        }
    }

    // The node the edge leads to; a new edge leads to `added`.
    uint32_t find_or_add(uint32_t node, uint16_t symbol, uint32_t added) {
        const uint32_t found = find(node, symbol);
        if (found != NO_NODE) return found;
        if (2 * (count_ + 1) > keys_.size()) resize(2 * keys_.size());
        place(key_of(node, symbol), added);
        ++count_;
        return added;
    }

private:
    static constexpr uint64_t EMPTY = std::numeric_limits<uint64_t>::max();
    static uint64_t key_of(uint32_t node, uint16_t symbol) { return (uint64_t{node} << SYMBOL_BITS) | symbol; }
    size_t slot_of(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 29) & mask_; }

    void place(uint64_t key, uint32_t target) {
        size_t slot = slot_of(key);
        while (keys_[slot] != EMPTY) slot = (slot + 1) & mask_;
        keys_[slot] = key;
        targets_[slot] = target;
    }

    void resize(size_t capacity) {
        std::vector<uint64_t> keys(capacity, EMPTY);
        std::vector<uint32_t> targets(capacity);
        keys.swap(keys_);
        targets.swap(targets_);
        mask_ = capacity - 1;
        for (size_t slot = 0; slot < keys.size(); ++slot) {
            if (keys[slot] != EMPTY) place(keys[slot], targets[slot]);
        }
    }

    std::vector<uint64_t> keys_;
    std::vector<uint32_t> targets_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

// Every row's address in one trie, with failure links: reading a text through it passes the
// node of the longest address prefix that ends where the text has got to.
class AddressAutomaton {
public:
    explicit AddressAutomaton(const std::vector<MediaListRow>& rows) {
        add_node(ROOT, 0);
        row_nodes_.reserve(rows.size());
        for (const MediaListRow& row : rows) row_nodes_.push_back(add_address(row.address));
        link_nodes();
    }

    // Whether the text read so far holds the row's address (never for an empty one).
    bool holds(size_t row) const { return row_nodes_[row] != ROOT && found_[row_nodes_[row]]; }

    // Reads more of the text.
    void read(std::string_view text) {
        for (char byte : text) {
            const uint16_t symbol = text_walk_.next(static_cast<unsigned char>(byte));
            uint32_t next = edges_.find(state_, symbol);
            while (next == NO_NODE && state_ != ROOT) {
                state_ = failure_[state_];
                next = edges_.find(state_, symbol);
            }
            state_ = next == NO_NODE ? ROOT : next;
            mark_found(state_);
        }
    }

private:
    uint32_t add_node(uint32_t parent, uint16_t symbol) {
        parent_.push_back(parent);
        symbol_.push_back(symbol);
        depth_.push_back(parent_.size() == 1 ? 0 : depth_[parent] + 1);
        address_end_.push_back(false);
        return static_cast<uint32_t>(parent_.size() - 1);
    }

    uint32_t add_address(const TextValue& address) {
        SymbolWalk walk;
        uint32_t node = ROOT;
        for (char byte : address) {
            const uint16_t symbol = walk.next(static_cast<unsigned char>(byte));
            const auto added = static_cast<uint32_t>(parent_.size());
            const uint32_t next = edges_.find_or_add(node, symbol, added);
            if (next == added) add_node(node, symbol);
            node = next;
        }
        if (node != ROOT) address_end_[node] = true;
        return node;
    }

    // Shallow nodes first: a node's failure link is the node of the longest proper suffix of
    // its path that some address begins with, and its nearest address end is the first node of
    // its failure chain, itself included, where an address ends.
    void link_nodes() {
        const size_t count = parent_.size();
        std::vector<uint32_t> by_depth(count);
        std::vector<uint32_t> starts(count + 1, 0);
        for (uint32_t depth : depth_) ++starts[depth + 1];
        for (size_t depth = 1; depth <= count; ++depth) starts[depth] += starts[depth - 1];
        for (uint32_t node = 0; node < count; ++node) by_depth[starts[depth_[node]]++] = node;

        failure_.assign(count, ROOT);
        nearest_end_.assign(count, NO_NODE);
        found_.assign(count, false);
        for (uint32_t node : by_depth) {
            if (depth_[node] > 1) {
                uint32_t at = failure_[parent_[node]];
                uint32_t next = edges_.find(at, symbol_[node]);
                while (next == NO_NODE && at != ROOT) {
                    at = failure_[at];
                    next = edges_.find(at, symbol_[node]);
                }
                failure_[node] = next == NO_NODE ? ROOT : next;
            }
            if (address_end_[node]) {
                nearest_end_[node] = node;
            } else if (node != ROOT) {
                nearest_end_[node] = nearest_end_[failure_[node]];
            }
        }
        // Only the links and the marks are needed from here on.
        std::vector<uint32_t>().swap(parent_);
        std::vector<uint32_t>().swap(depth_);
        std::vector<uint16_t>().swap(symbol_);
        std::vector<bool>().swap(address_end_);
    }

    // The text now holds every address that ends on the node's chain: mark them, stopping at
    // one already marked (the rest of its chain was marked with it).
    void mark_found(uint32_t node) {
        for (uint32_t at = nearest_end_[node]; at != NO_NODE && !found_[at]; at = nearest_end_[failure_[at]])
            found_[at] = true;
    }

    EdgeTable edges_;
    std::vector<uint32_t> parent_, depth_;
    std::vector<uint16_t> symbol_;
    std::vector<bool> address_end_;
    std::vector<uint32_t> failure_, nearest_end_;
    std::vector<bool> found_;
    std::vector<uint32_t> row_nodes_;
    SymbolWalk text_walk_;
    uint32_t state_ = ROOT;
};

}  // namespace

DuplicateSearch remove_duplicate_addresses(const std::vector<MediaListRow>& rows) {
    DuplicateSearch search;
    AddressAutomaton automaton(rows);
    bool joined_empty = true;
    for (size_t row = 0; row < rows.size(); ++row) {
        const MediaListRow& media = rows[row];
        const bool found = media.address.empty() ? !joined_empty : automaton.holds(row);
        if (found) {
            ++search.removed;
            continue;
        }
        for (const TextValue* part : {&LINE_BREAK, &media.title, &JOIN_SEPARATOR, &media.address}) automaton.read(*part);
        joined_empty = false;
        search.kept.push_back(media);
    }
    return search;
}
