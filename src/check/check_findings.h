// What the checks of a world's files share: the way a finding is collected
// (a file's findings in order, the commonest kinds counted after the first
// few) and the words the findings are written in.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/world_check.h"

namespace torveld::check {

// Findings of one kind beyond this many are summed up in a note.
inline constexpr int kMostOfAKind = 8;

// "run-time error 62 "Eingabe nach Dateiende"".
std::string ViewerError(int number);

// A character as a finding names it: 'x', or "byte 0x1B".
std::string Shown(char ch);

// "1 line", "3 lines".
std::string Plural(uint64_t count, const std::string& one, const std::string& many);

class Findings {
 public:
  explicit Findings(std::string file) : file_(std::move(file)) {}
  void Add(Severity severity, int line, int column, std::string message) {
    list_.push_back({severity, file_, line, column, std::move(message)});
  }
  void Error(std::string message, int line = 0, int column = 0) {
    Add(Severity::kError, line, column, std::move(message));
  }
  void Warning(std::string message, int line = 0, int column = 0) {
    Add(Severity::kWarning, line, column, std::move(message));
  }
  void Note(std::string message, int line = 0, int column = 0) {
    Add(Severity::kNote, line, column, std::move(message));
  }
  // A finding that may come often: the first few are given, the rest counted.
  void Often(int& seen, Severity severity, int line, int column, std::string message) {
    if (++seen <= kMostOfAKind) Add(severity, line, column, std::move(message));
  }
  void Tally(int seen, const std::string& what) {
    if (seen > kMostOfAKind) Note(std::to_string(seen - kMostOfAKind) + " more " + what);
  }
  const std::string& file() const { return file_; }
  size_t Count() const { return list_.size(); }
  std::vector<Diagnostic> Take() { return std::move(list_); }

 private:
  std::string file_;
  std::vector<Diagnostic> list_;
};

}  // namespace torveld::check
