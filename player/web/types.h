// Value types shared by the whole player program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A zero-terminated byte string in code page 936; the empty text stands for "nothing".
using TextValue = std::string;

// Page bodies, file contents and digests.
using ByteArray = std::vector<std::uint8_t>;

// An optional argument: the routine knows whether the caller gave one, not only its value.
template <typename T>
using Optional = std::optional<T>;
