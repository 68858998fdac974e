// The random inputs and the frame hash that the tests, fuzzers and
// benchmarks share: walks of keys, open maps, 64-bit FNV-1a. Plain C++ (no
// test framework). The draws are fixed: a pinned figure (the frame hash
// test's) depends on every one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace torveld::testing {

// 64-bit FNV-1a, added to byte by byte.
struct Fnv1a {
  uint64_t value = 14695981039346656037ull;
  void Add(uint8_t byte) {
    value ^= byte;
    value *= 1099511628211ull;
  }
  void Add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Add(bytes[i]);
  }
  void Add(std::string_view text) {
    Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
};

// What a random walk presses besides steps and turns.
enum class OtherKeys {
  kRedraw,        // "x", a key that only redraws
  kAnyButEscape,  // any byte, Escape pressed as "5"
};

// `count` key texts of one byte each: of 256 draws, `moves` give a step or a
// turn (forward steps the most, so the player covers ground), the rest
// another key.
std::string RandomWalkKeys(size_t count, std::mt19937& random, int moves = 240,
                           OtherKeys others = OtherKeys::kRedraw);

// A map file's text, 16 lines ending in CR LF: every cell, the border's
// too, open or a wall of 1..9, no marker, and 9s sure to be among the walls.
std::string RandomOpenMapText(std::mt19937& random);

}  // namespace torveld::testing
