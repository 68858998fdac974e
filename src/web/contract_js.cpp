// Writes contract.js, the page's side of web/contract.h, at build time:
// built for node by the browser build and run whenever the header or any
// other file of the site changes.
//
//   node torveld-contract.js OUTPUT BUILD_ID
//
// BUILD_ID names this build of the site (the build makes it from the
// contents of the site's other files): the service worker keeps each build's
// files apart under it.
#include <cstdio>
#include <string>
#include <string_view>

#include "web/contract.h"

namespace {

using torveld::web::FieldType;

// Makes a single-quoted JavaScript literal. Only the quote and the backslash are escaped, so it's
// becomes 'it\'s'; a line break would pass through as it is, so the text must hold none.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Names go in as bare property keys, without Quoted, so each must be a valid JavaScript key as it
// stands. kPageCommands gives Object.freeze({ none: 0, toggleFullscreen: 1, screenshot: 2 }).
template <typename Table>
std::string NamedValues(const Table& table) {
  std::string text = "Object.freeze({";
  for (size_t i = 0; i < table.size(); ++i) {
    text += (i ? ", " : " ") + std::string(table[i].name) + ": " +
            std::to_string(static_cast<int>(table[i].value));
  }
  return text + " })";
}

// The inverse of NamedValues: a name's place in the array is its number, so index 3 of kRunStates
// gives 'failed'. That holds only because InOrder is asserted for the table in the header.
template <typename Table>
std::string Names(const Table& table) {
  std::string text = "Object.freeze([";
  for (size_t i = 0; i < table.size(); ++i) text += (i ? ", " : "") + Quoted(table[i].name);
  return text + "])";
}

// As Names, for lists whose elements are the strings themselves. The order is kept, since the page
// numbers the world's files by it.
template <typename List>
std::string Strings(const List& list) {
  std::string text = "Object.freeze([";
  for (size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + Quoted(list[i]);
  return text + "])";
}

// Builds the whole module text in memory. The numbers are this program's own compile-time
// constants; the header's assertions on the ray record stop the build if its layout moves.
std::string Contract(std::string_view buildId) {
  namespace web = torveld::web;
  std::string fields;
  for (const web::RayField& field : web::kRayFields) {
    // Each field is frozen by itself because Object.freeze does not reach nested objects. The
    // third comes out as distance: Object.freeze({ offset: 8, type: 'f32' }).
    fields += "    " + std::string(field.name) +
              ": Object.freeze({ offset: " + std::to_string(field.offset) +
              ", type: " + (field.type == FieldType::kFloat32 ? "'f32'" : "'i32'") + " }),\n";
  }
  return "// The page's contract with its module, written by the build from\n"
         "// src/web/contract.h (contract_js.cpp): change it there.\n\n"
         "// The run's states by name, and their names by number.\n"
         "export const RunState = " +
         NamedValues(web::kRunStates) +
         ";\nexport const RunStateNames = " + Names(web::kRunStates) +
         ";\n\n// What a key down asks of the page besides its key texts.\n"
         "export const PageCommand = " +
         NamedValues(web::kPageCommands) +
         ";\n\n// The ray record, one a column: its size, how many, and its fields.\n"
         "export const RayRecord = Object.freeze({\n  bytes: " +
         std::to_string(web::kRayRecordBytes) +
         ",\n  records: " + std::to_string(web::kRayRecords) + ",\n  fields: Object.freeze({\n" +
         fields +
         "  }),\n});\n\n// The world's files, as the program names them.\n"
         "export const WorldFiles = " +
         Strings(web::kWorldFiles) +
         ";\n\n// The site's files, as the build writes them.\nexport const SiteFiles = " +
         Strings(web::kSiteFiles) +
         ";\n\n// The PC keyboard's repeat, as the window repeats a held key.\n"
         "export const KeyRepeat = Object.freeze({ delayMs: " +
         std::to_string(torveld::input::kRepeatDelayMs) +
         ", repeatsPerTenSeconds: " + std::to_string(torveld::input::kRepeatsPerTenSeconds) +
         " });\n\n// The largest picture the editor takes, each side in pixels.\n"
         "export const LargestPictureSide = " +
         std::to_string(web::kLargestPictureSide) +
         ";\n\n// This build of the site, as the service worker keeps its files.\n"
         "export const BuildId = " +
         Quoted(buildId) + ";\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[2] exists when its first character is read. An empty id
  // counts as wrong usage: exit code 2, against 1 for a failed write.
  if (argc != 3 || argv[2][0] == '\0') {
    std::fprintf(stderr, "usage: torveld-contract OUTPUT BUILD_ID\n");
    return 2;
  }
  const std::string text = Contract(argv[2]);
  // Binary mode keeps each newline a single byte on every platform.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose stands first so that it runs even after a short write. It also flushes what is still
  // buffered, so a full disk may show only here.
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "torveld-contract: %s: cannot write it\n", argv[1]);
    return 1;
  }
  return 0;
}
