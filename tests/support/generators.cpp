/*
 * Turns the caller's generator into key walks and map texts, so the same seed and order of calls
 * repeat them.
 */
#include "support/generators.h"

#include <cstddef>
#include <random>
#include <string>

namespace torveld::testing {

std::string RandomWalkKeys(size_t count, std::mt19937& random, int moves, OtherKeys others) {
  static constexpr char kMoves[] = "8888888862244666";
  std::uniform_int_distribution<int> byte(0, 255);
  std::string keys(count, '\0');
  for (char& key : keys) {
    const int pick = byte(random);
    if (pick < moves) {
      // 240 moves are 15 even rounds of the 16 slots; 232 leave 8 over, which favour the eight '8'
      // slots.
      key = kMoves[pick % 16];
    } else if (others == OtherKeys::kRedraw) {
      key = 'x';
    } else {
      key = static_cast<char>(byte(random));
      if (key == '\x1b') key = '5';
    }
  }
  return keys;
}

std::string RandomOpenMapText(std::mt19937& random) {
  std::uniform_int_distribution<int> cell(0, 15);
  std::string map;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int pick = cell(random);
      // 0 to 9 leave the cell open, 10 and 11 give a 9, 12 to 15 give 5 to 8.
      map += pick < 10 ? '0' : pick < 12 ? '9' : static_cast<char>('1' + pick % 8);
    }
    map += "\r\n";
  }
  return map;
}

}  // namespace torveld::testing
