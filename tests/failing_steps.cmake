# Checks the table of failing steps (src/engine/failing_steps.h) against the
# code of src/, so that nothing can fail without a step and no step is idle:
# - every call that raises a run-time error directly (Fail with an error
#   number, FailOn, RunTimeError, and the file reads OpenForReading,
#   ReadBlock, LocateWorldFile) names its step (Step::k...) or hands on a
#   site it was given;
# - every source file that calls a failing numeric operation (Divide,
#   StoreSingle, RoundToInt, SinReal, ...) is the file of some stage;
# - every direct step is named by some code, every stage's file exists and
#   calls a failing operation.
# Comments and the texts of literals are left out of the search.
#
#   cmake -DSOURCE_DIR=<repository> -P failing_steps.cmake
cmake_minimum_required(VERSION 3.25)
set(table_file ${SOURCE_DIR}/src/engine/failing_steps.h)
if(NOT EXISTS ${table_file})
  message(FATAL_ERROR "${table_file}: no table of failing steps")
endif()
file(READ ${table_file} table_text)
string(REGEX MATCHALL
       "{Step::k[A-Za-z]+, \"[a-z-]+\", 0x[0-9A-F]+, 0x[0-9A-F]+,[ \n]*\"[a-z0-9_/ ]*\"}"
       rows "${table_text}")
list(LENGTH rows row_count)
if(row_count LESS 2)
  message(FATAL_ERROR "${table_file}: the rows of kSteps are not found")
endif()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM sources engine/failing_steps.h)

# The text of each source without its character and string literals and its
# comments, and all of it together.
set(everything "")
foreach(source IN LISTS sources)
  file(READ ${SOURCE_DIR}/src/${source} text)
  string(REGEX REPLACE "'([^'\\]|\\\\.)'" "' '" text "${text}")
  string(REGEX REPLACE "\"([^\"\\]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(MAKE_C_IDENTIFIER "${source}" key)
  set(text_of_${key} "${text}")
  string(APPEND everything "${text}\n")
endforeach()

set(faults)
set(stage_files)
foreach(row IN LISTS rows)
  string(REGEX MATCH "Step::(k[A-Za-z]+), \"([a-z-]+)\".*\"([a-z0-9_/ ]*)\"}" found "${row}")
  set(step ${CMAKE_MATCH_1})
  set(files "${CMAKE_MATCH_3}")
  if(step STREQUAL "kUnlisted")
    continue()
  endif()
  if(files STREQUAL "")
    string(FIND "${everything}" "Step::${step}" at)
    if(at EQUAL -1)
      list(APPEND faults "step ${step} is in the table but no code of src/ names it")
    endif()
    continue()
  endif()
  string(REPLACE " " ";" files "${files}")
  foreach(file IN LISTS files)
    list(APPEND stage_files ${file})
    set(found_file "")
    foreach(extension .cpp .h)
      if(EXISTS ${SOURCE_DIR}/src/${file}${extension})
        set(found_file ${file}${extension})
      endif()
    endforeach()
    if(found_file STREQUAL "")
      list(APPEND faults "step ${step}: its stage's file src/${file} does not exist")
    endif()
  endforeach()
endforeach()

set(numeric "(^|[^A-Za-z_])(Divide|StoreSingle|StoreDouble|RoundToInt|RoundToLong|IntQuotient|IntRemainder|LongRemainder|SinReal|CosReal|TanReal|Quotient|Sum|Product)\\(")
set(direct "(^|[^A-Za-z_.>])((engine::)?Fail\\((engine::)?k[A-Z]|(engine::|world::)?(FailOn|RunTimeError|OpenForReading|ReadBlock|LocateWorldFile)\\()")
set(stage_used)
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${source}" key)
  set(text "${text_of_${key}}")
  string(REGEX REPLACE "\\.[a-z]+$" "" stem_path "${source}")
  # Numeric operations: the file is a stage's.
  if(text MATCHES "${numeric}" OR text MATCHES "(^|[^A-Za-z_])Fail\\(")
    list(FIND stage_files "${stem_path}" stage_at)
    if(NOT stage_at EQUAL -1)
      list(APPEND stage_used "${stem_path}")
    elseif(text MATCHES "${numeric}")
      list(APPEND faults "src/${source} calls a failing numeric operation but is no stage's file")
    endif()
  endif()
  # Direct failures: each names its step or hands on its site (the
  # definitions of the error itself aside).
  set(rest "${text}")
  if(source MATCHES "^engine/runtime_error\\.")
    set(rest "")
  endif()
  while(TRUE)
    string(REGEX MATCH "${direct}" call "${rest}")
    if(NOT call)
      break()
    endif()
    string(FIND "${rest}" "${call}" at)
    string(SUBSTRING "${rest}" ${at} -1 rest)
    string(REGEX MATCH "^[^;]*" statement "${rest}")
    string(LENGTH "${call}" skip)
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    if(NOT statement MATCHES "Step::k[A-Za-z]+|[^A-Za-z_]site[,)]")
      string(REGEX REPLACE "[ \n]+" " " shown "${statement}")
      list(APPEND faults "src/${source}: '${shown}' names no step")
    endif()
  endwhile()
endforeach()
foreach(file IN LISTS stage_files)
  list(FIND stage_used "${file}" used_at)
  if(used_at EQUAL -1 AND (EXISTS ${SOURCE_DIR}/src/${file}.cpp OR EXISTS ${SOURCE_DIR}/src/${file}.h))
    list(APPEND faults "src/${file} is a stage's file but calls no failing operation")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "failing steps:\n  ${shown}")
endif()
list(LENGTH sources source_count)
message(STATUS "failing steps: ${row_count} steps, ${source_count} files of src/ checked")
