# Turns the DBU debug monitor, linked in both byte orders, into the C++ word array of
# dbu_monitor_image.h, after checking the image:
#   cmake -DLITTLE=<le.bin> -DBIG=<be.bin> -DELF=<le.elf> -DNM=<nm> -DOUTPUT=<.cpp> -P <this>
# The two binaries must hold the same words (the image is loaded as words into cores of either
# byte order); the header, the guards and the code sit where the host expects them, and the
# areas the host and the monitor write at run time are left zero.

set(image_size 15624)

function(fail text)
  message(FATAL_ERROR "DBU monitor image: ${text}")
endfunction()

foreach(input LITTLE BIG ELF NM OUTPUT)
  if(NOT DEFINED ${input})
    fail("${input} not given")
  endif()
endforeach()

file(READ ${LITTLE} little HEX)
file(READ ${BIG} big HEX)
string(LENGTH "${little}" little_length)
string(LENGTH "${big}" big_length)
math(EXPR expected_length "${image_size} * 2")
math(EXPR little_bytes "${little_length} / 2")
math(EXPR big_bytes "${big_length} / 2")
if(NOT little_length EQUAL expected_length OR NOT big_length EQUAL expected_length)
  fail("${little_bytes} bytes little-endian and ${big_bytes} big-endian, not ${image_size}")
endif()

# The words, as eight lower-case hexadecimal digits each.
math(EXPR last_word "${image_size} / 4 - 1")
set(words "")
foreach(i RANGE ${last_word})
  math(EXPR at "${i} * 8")
  string(SUBSTRING "${little}" ${at} 8 le)
  string(SUBSTRING "${big}" ${at} 8 be)
  string(SUBSTRING "${le}" 6 2 b3)
  string(SUBSTRING "${le}" 4 2 b2)
  string(SUBSTRING "${le}" 2 2 b1)
  string(SUBSTRING "${le}" 0 2 b0)
  set(word "${b3}${b2}${b1}${b0}")
  if(NOT word STREQUAL be)
    math(EXPR offset "${i} * 4" OUTPUT_FORMAT HEXADECIMAL)
    fail("the big-endian build differs at offset ${offset} (${word} against ${be})")
  endif()
  list(APPEND words ${word})
endforeach()

# The symbols: labels as offsets from the image's start, equates as values (low 32 bits).
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbol_text RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  fail("${NM} failed on ${ELF}")
endif()
string(REPLACE "\n" ";" symbol_lines "${symbol_text}")
foreach(line ${symbol_lines})
  if(line MATCHES "^([0-9a-f]+) ([A-Za-z]) (dbu_monitor_[a-z0-9_]+)$")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    math(EXPR from "${digits} - 8")
    string(SUBSTRING "${CMAKE_MATCH_1}" ${from} 8 low)
    set(symbol_${CMAKE_MATCH_3} 0x${low})
    set(kind_${CMAKE_MATCH_3} ${CMAKE_MATCH_2})
  endif()
endforeach()

function(label name out)
  if(NOT DEFINED symbol_dbu_monitor_${name} OR NOT DEFINED symbol_dbu_monitor_start)
    fail("no symbol dbu_monitor_${name}")
  endif()
  math(EXPR offset "${symbol_dbu_monitor_${name}} - ${symbol_dbu_monitor_start}"
       OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${offset} PARENT_SCOPE)
endfunction()

function(value name out)
  if(NOT DEFINED symbol_dbu_monitor_${name} OR NOT kind_dbu_monitor_${name} STREQUAL "A")
    fail("no value dbu_monitor_${name}")
  endif()
  math(EXPR number "${symbol_dbu_monitor_${name}}" OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${number} PARENT_SCOPE)
endfunction()

function(word_at offset out)
  math(EXPR index "${offset} / 4")
  list(GET words ${index} word)
  set(${out} 0x${word} PARENT_SCOPE)
endfunction()

function(expect_word offset expected what)
  word_at(${offset} actual)
  math(EXPR expected_number "${expected}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR actual_number "${actual}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT actual_number STREQUAL expected_number)
    fail("${what} at offset ${offset} is ${actual_number}, not ${expected_number}")
  endif()
endfunction()

function(expect_zero from to what)
  math(EXPR first "${from} / 4")
  math(EXPR last "${to} / 4 - 1")
  foreach(index RANGE ${first} ${last})
    list(GET words ${index} word)
    if(NOT word STREQUAL "00000000")
      math(EXPR offset "${index} * 4" OUTPUT_FORMAT HEXADECIMAL)
      fail("${what} must be left free, but offset ${offset} holds 0x${word}")
    endif()
  endforeach()
endfunction()

function(expect_label name offset)
  label(${name} actual)
  math(EXPR expected "${offset}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT actual STREQUAL expected)
    fail("dbu_monitor_${name} is at ${actual}, not ${expected}")
  endif()
endfunction()

value(id id)
value(version version)
value(instruction_guard instruction_guard)
value(data_guard_low data_guard_low)
value(data_guard_high data_guard_high)
value(gpr_slots gpr_slots)
value(pc_slot pc_slot)

expect_word(0x000 ${id} "the monitor ID")
expect_word(0x004 ${version} "the version")
expect_word(0x1FC ${instruction_guard} "the instruction-buffer guard")
expect_word(0x3D00 ${data_guard_low} "the data-buffer guard's low word")
expect_word(0x3D04 ${data_guard_high} "the data-buffer guard's high word")
expect_word(0x29E8 0x4200001F "DERET")
expect_zero(0x008 0x1F8 "the save area")
expect_zero(0x1F8 0x1FC "the stop-count mask")
expect_zero(0xFC0 0xFE0 "the command block")
expect_zero(0x2D00 0x3D00 "the data buffer")
word_at(0x200 vector_word)
if(vector_word STREQUAL "0x00000000")
  fail("no code at the debug vector")
endif()
expect_label(start 0)
expect_label(debug_vector 0x200)
expect_label(deret 0x29E8)
expect_label(end ${image_size})
label(instruction_buffer instruction_buffer)
label(serve serve)
label(access_table access_table)
label(cache_templates cache_templates)

set(rows "")
set(row "")
set(in_row 0)
foreach(word ${words})
  string(APPEND row " 0x${word},")
  math(EXPR in_row "${in_row} + 1")
  if(in_row EQUAL 8)
    string(APPEND rows "   ${row}\n")
    set(row "")
    set(in_row 0)
  endif()
endforeach()
if(NOT row STREQUAL "")
  string(APPEND rows "   ${row}\n")
endif()

file(WRITE ${OUTPUT}
"// Generated from dbu_monitor.S by make_image_source.cmake at build time.
#include \"cores/access/dbu/monitor/dbu_monitor_image.h\"

namespace dbu_monitor_image {

static_assert(size == ${image_size}, \"image size\");
static_assert(id == ${id}, \"monitor ID\");
static_assert(version == ${version}, \"version\");
static_assert(instruction_guard == ${instruction_guard}, \"instruction-buffer guard\");
static_assert(data_guard == ((std::uint64_t{${data_guard_high}} << 32) | ${data_guard_low}),
              \"data-buffer guard\");
static_assert(gpr_save_offset == ${gpr_slots}, \"GPR save slots\");
static_assert(pc_save_offset == ${pc_slot}, \"PC save slot\");
static_assert(instruction_buffer_offset == ${instruction_buffer}, \"instruction buffer\");

const std::uint32_t words[word_count] = {
${rows}};

const std::uint32_t serve_offset = ${serve};
const std::uint32_t access_table_offset = ${access_table};
const std::uint32_t cache_templates_offset = ${cache_templates};

} // namespace dbu_monitor_image
")
