# Helpers shared by every subsystem folder.

# A library's sources are compiled in batches: each batch is one translation unit that includes
# up to XQ_BATCH_SIZE sources of one folder, so that the headers they share are read, and the
# templates they share are instantiated and optimised, once a batch instead of once a file. The
# batch files include the sources by their path from the top of the tree, so that they read the
# same in every checkout and the compiler cache serves them to all. Names with internal linkage
# (anonymous namespaces, static functions) must therefore be unique within a folder; a source
# that cannot join a batch is named in NO_BATCH. Batches of 32 rather than 16 read the headers of
# a folder and optimise its templates half as often (gcc took about a seventh less time for the
# libraries, clang a fourteenth); a change to one source recompiles the 31 beside it.
set(XQ_BATCH_SIZE 32 CACHE STRING "Sources a batch of a library holds at most (1: no batches)")

# xq_batch_sources(<target> <out-var> <sources>...): the translation units to build <target> from
# (sources named from the calling folder or by their full path).
function(xq_batch_sources target out)
  set(units "")
  set(batched "")
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(XQ_BATCH_SIZE GREATER 1 AND source MATCHES "\\.cpp$" AND NOT relative MATCHES "^\\.\\.")
      list(APPEND batched ${relative})
    else()
      list(APPEND units ${source})
    endif()
  endforeach()
  # Group by folder, in order; a folder of more than XQ_BATCH_SIZE sources gets batches of equal
  # size, so that no batch is left with a few.
  set(folders "")
  foreach(relative ${batched})
    get_filename_component(folder ${relative} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED files_${key})
      list(APPEND folders ${key})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} ${relative})
  endforeach()
  set(index 0)
  foreach(key ${folders})
    list(LENGTH files_${key} count)
    if(count EQUAL 1)
      list(GET files_${key} 0 only)
      list(APPEND units ${PROJECT_SOURCE_DIR}/${only})
      continue()
    endif()
    math(EXPR batches "(${count} + ${XQ_BATCH_SIZE} - 1) / ${XQ_BATCH_SIZE}")
    math(EXPR per "(${count} + ${batches} - 1) / ${batches}")
    set(taken 0)
    while(taken LESS count)
      list(SUBLIST files_${key} ${taken} ${per} part)
      set(content "// Generated: one translation unit of ${target}.\n")
      foreach(relative ${part})
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
      # Written only when it changes, so that configuring again rebuilds nothing.
      set(old "")
      if(EXISTS ${unit})
        file(READ ${unit} old)
      endif()
      if(NOT old STREQUAL content)
        file(WRITE ${unit} "${content}")
      endif()
      list(APPEND units ${unit})
      math(EXPR index "${index} + 1")
      math(EXPR taken "${taken} + ${per}")
    endwhile()
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# gcc reads the standard and Boost headers of a library batch in a third to a half of the time it
# takes for it: a library of four batches or more compiles them once, into a precompiled header
# (a batch of debug took 12.0 s, 10.5 s with it; building the header took 3 s). clang reads them
# much faster than it optimises the sanitized code, and gained nothing from it.
option(XQ_LIBRARY_PCH "With gcc: compile the libraries of several batches with a precompiled header of the standard and Boost headers they use most" ON)

# The compiler cache hashes a compiled header into the key of every file that uses it, so that a
# header whose bytes differ from one checkout of the tree to another lets no such file be served to
# a checkout at another path:
# - the headers are named from the top of the tree (<foundation/...>), so that CMake's wrapper of
#   them reads the same in every checkout; gcc, given relative paths by the cache, then builds the
#   same header in every checkout;
# - clang names the files a header was built from by their absolute paths (and checks, when it
#   reads the header, that they are there, so each tree builds its own). Its targets compile
#   through cmake/pch_checksum.py, which writes beside the header a checksum of what it was built
#   from, with the tree's paths taken from its top, and the cache hashes that in its place
#   (CCACHE_PCH_EXTSUM in scripts/env.sh); its users take the compiled header alone, without
#   CMake's second -include of the wrapper (all of which the header holds), whose absolute path
#   the cache leaves as it is after -Xclang.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
endif()
function(xq_precompile_header target header)
  target_precompile_headers(${target} PRIVATE <${header}>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    find_program(XQ_PYTHON3 python3 REQUIRED)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${XQ_PYTHON3}
                 ${PROJECT_SOURCE_DIR}/cmake/pch_checksum.py ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# xq_add_library(<target> [TOPICS <folders>...] [DEPS <libs>...] [NO_BATCH <sources>...])
# One static library per subsystem: every .cpp of the calling folder, and of each of its topic
# folders, but a program's main.cpp, compiled in batches (see XQ_BATCH_SIZE) but for the sources
# named in NO_BATCH.
function(xq_add_library target)
  cmake_parse_arguments(ARG "" "" "TOPICS;DEPS;NO_BATCH" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(topic ${ARG_TOPICS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${topic}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    set(alone "")
    foreach(name ${ARG_NO_BATCH})
      get_filename_component(path ${name} ABSOLUTE)
      list(REMOVE_ITEM sources ${path})
      list(APPEND alone ${path})
    endforeach()
    xq_batch_sources(${target} units ${sources})
    add_library(${target} STATIC ${units} ${alone})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    list(LENGTH units count)
    if(XQ_LIBRARY_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND count GREATER_EQUAL 4)
      xq_precompile_header(${target} foundation/base/library_pch.h)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# xq_test_file(<program> <object> <source> <test> [<libs>...])
# One test file: compiled as the object library <object> (so that other folders can hand it
# peers, definitions and libraries by that name), linked into the test program <program> with
# the other files of its library or topic, and registered with CTest as <test>, which runs only
# that file's tests (the program's main selects them by the file they were written in).
# The options every test file is compiled with. The code under test is optimised; a test file's
# own code mostly runs once, and optimising the expanded assertions of a test file took three
# times as long as compiling it plainly. A test file carries no debug information: a failed
# assertion names its file and line by itself, and the sanitizers' reports still give the lines of
# the code under test (the libraries, the test-support libraries and the peers keep their line
# tables) and the test file's functions by name. The line tables took a seventh of a test batch's
# compile time (32 board test files: 21.1 s of processor time with them, 18.2 s without).
# Under the sanitizers a test file goes without UndefinedBehaviorSanitizer's pointer checks
# (alignment, null, vptr), which took three tenths of a test batch's compile time (21.4 s against
# 14.9 s for 32 board test files): every check stays on the code under test, linked from the
# libraries (see xq_link_libraries_first), AddressSanitizer stays on the test files, and a null
# dereference in a test file still ends it with AddressSanitizer's report of the fault.
function(xq_test_compile_options target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(${target} PRIVATE -O0 -g0)
  if(XQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null,vptr)
  endif()
  # GoogleTest's assertions expand to an if with an else of their own, made so that an unbraced
  # if around one still means what it reads; gcc warns of each such if all the same.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
  endif()
endfunction()

# The headers that nearly all test files include are compiled once, into a precompiled header
# that every test file takes (XQ_TEST_PCH).
option(XQ_TEST_PCH "Compile the test files with one precompiled header of GoogleTest and the standard library" ON)
function(xq_test_pch_target out)
  if(NOT XQ_TEST_PCH)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET xq_test_pch)
    set(source ${PROJECT_BINARY_DIR}/testing/test_main/test_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Compiled only for the precompiled header of the test files.\n")
    endif()
    add_library(xq_test_pch OBJECT ${source})
    xq_test_compile_options(xq_test_pch)
    xq_precompile_header(xq_test_pch testing/test_main/test_pch.h)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Without its time stamp the header's compiled form is the same in every build, so the
      # compiler cache can serve the files that use it.
      target_compile_options(xq_test_pch PRIVATE -Xclang -fno-pch-timestamp)
    endif()
  endif()
  set(${out} xq_test_pch PARENT_SCOPE)
endfunction()

function(xq_test_file program object source test)
  add_library(${object} OBJECT ${source})
  target_link_libraries(${object} PRIVATE ${ARGN})
  xq_test_compile_options(${object})
  xq_test_pch_target(pch)
  if(pch)
    target_precompile_headers(${object} REUSE_FROM ${pch})
  endif()
  if(NOT TARGET ${program})
    add_executable(${program})
    target_link_libraries(${program} PRIVATE xq_test_main)
  endif()
  # The program links the object, or the batch it joins, once every folder has had its say.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  # The program links what the file links, once every folder has had its say: libraries given to
  # the object library later, from other folders, count too, and object libraries among them
  # (such as register_tables) only bring their objects into the program when it links them itself.
  set_property(GLOBAL APPEND PROPERTY xq_test_files ${program}:${object})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  set_target_properties(${object} PROPERTIES XQ_TEST_FILE ${relative})
  add_test(NAME ${test} COMMAND ${program} --xq_test_file=${relative})
  set_tests_properties(${test} PROPERTIES TIMEOUT 300)
endfunction()

# Once every folder has had its say (peers, definitions and libraries are handed to test files
# from other folders too):
# - each program links what its files link: object libraries among those (such as
#   register_tables) only bring their objects into a program that links them itself; and it
#   depends on the peers its files were given;
# - the paths that test files and test helpers are given as macros (XQ_FAKE_LIBUSB="<path>") are
#   looked up at run time instead (the macro becomes xq_test_path("XQ_FAKE_LIBUSB"), answered from
#   a table built into the programs' main): a path of the build tree in a compile command would
#   make every checkout compile the file afresh instead of taking it from the compiler cache; the
#   table also says which test files are handed which paths, for the headers they share (see
#   xq_test_file_path in testing/test_main/test_file_paths.h).
function(xq_finish_tests)
  get_property(pairs GLOBAL PROPERTY xq_test_files)
  get_property(helpers GLOBAL PROPERTY xq_test_helpers)
  set(targets ${helpers})
  foreach(pair ${pairs})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 program)
    list(GET pair 1 object)
    list(APPEND targets ${object})
    get_target_property(libraries ${object} LINK_LIBRARIES)
    if(libraries)
      target_link_libraries(${program} PRIVATE ${libraries})
    endif()
    # The peers and fixtures a file runs against are built with its program, which may compile
    # the file in a batch rather than as its own object.
    get_target_property(peers ${object} MANUALLY_ADDED_DEPENDENCIES)
    if(peers)
      add_dependencies(${program} ${peers})
    endif()
  endforeach()
  if(NOT TARGET xq_test_main)
    return()
  endif()

  set(names "")
  set(file_rows "")
  foreach(target ${targets})
    get_target_property(test_file ${target} XQ_TEST_FILE)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      continue()
    endif()
    set(kept "")
    set(replaced OFF)
    foreach(definition ${definitions})
      if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"((/|\\$<TARGET_FILE:)[^\"]*)\"$")
        set(name ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        if(DEFINED path_${name} AND NOT path_${name} STREQUAL value)
          message(FATAL_ERROR "${name} names two paths: ${path_${name}} and ${value}")
        endif()
        set(path_${name} ${value})
        list(APPEND names ${name})
        list(APPEND kept "${name}=xq_test_path(\"${name}\")")
        set(replaced ON)
        if(test_file)
          string(APPEND file_rows "    {\"${test_file}\", \"${name}\"},\n")
        endif()
      else()
        list(APPEND kept "${definition}")
      endif()
    endforeach()
    if(replaced)
      set_target_properties(${target} PROPERTIES COMPILE_DEFINITIONS "${kept}")
      target_compile_options(${target} PRIVATE -include testing/test_main/test_paths.h)
    endif()
  endforeach()

  list(REMOVE_DUPLICATES names)
  set(rows "")
  foreach(name ${names})
    string(APPEND rows "    {\"${name}\", R\"xq(${path_${name}})xq\"},\n")
  endforeach()
  set(table ${PROJECT_BINARY_DIR}/testing/test_main/test_paths_table.cpp)
  file(GENERATE OUTPUT ${table} CONTENT
"// The paths of this build tree's peers and fixtures, by the name of their macro, and the names
// each test file is handed.
#include \"testing/test_main/test_file_paths.h\"

const xq_test_path_entry xq_test_paths[] = {
${rows}    {nullptr, nullptr},
};

const xq_test_file_path_entry xq_test_file_paths[] = {
${file_rows}    {nullptr, nullptr},
};
")
  add_library(xq_test_paths STATIC ${table})
  target_link_libraries(xq_test_main PUBLIC xq_test_paths)
  xq_test_batches("${pairs}")
  set(programs "")
  foreach(pair ${pairs})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 program)
    list(APPEND programs ${program})
  endforeach()
  list(REMOVE_DUPLICATES programs)
  foreach(program ${programs})
    xq_link_libraries_first(${program})
  endforeach()
endfunction()

# xq_is_object_library(<out-var> <item>): whether a link item is an object library of this tree.
function(xq_is_object_library out item)
  set(result OFF)
  if(TARGET ${item})
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      set(result ON)
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# xq_static_libraries(<out-var> <libraries>...): the static libraries of this tree that the
# libraries link, directly or through others (object libraries' links included), in the order
# first met.
function(xq_static_libraries out)
  set(found "")
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${item})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(type STREQUAL "INTERFACE_LIBRARY" AND property STREQUAL "LINK_LIBRARIES")
        continue()
      endif()
      get_target_property(value ${item} ${property})
      if(value)
        list(APPEND pending ${value})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A test file is compiled at -O0 (see xq_test_compile_options), and so is its copy of every inline
# and template function it uses (std::vector's, the tree's own headers'). The linker keeps the copy
# of the object it loads first, and it loads a library's object only when an object loaded before
# it needs one: the test files' -O0 copies would win, and the optimised libraries would call them
# (a quarter of some programs' time went to -O0 container code). A test program therefore loads
# every object of the static libraries it links ahead of its own objects, so that the libraries'
# optimised copies win. A library whose archive also holds an object library's objects (linked
# into it directly) keeps its usual place: the program links those objects itself, and loading
# the archive whole would define them twice. Loaded whole, the libraries need all that their
# objects refer to: a program that reaches a library naming an object library it cannot link
# (XQ_WHOLE_ARCHIVE_NEEDS: the target model refers to the register tables, which link it) links
# that object library itself.
option(XQ_TEST_LIBRARIES_FIRST "Test programs load their static libraries whole, ahead of the test files' objects" ON)
function(xq_link_libraries_first program)
  get_target_property(libraries ${program} LINK_LIBRARIES)
  if(NOT libraries)
    return()
  endif()
  xq_static_libraries(statics ${libraries})
  set(files "")
  foreach(library ${statics})
    get_target_property(needs ${library} XQ_WHOLE_ARCHIVE_NEEDS)
    if(needs AND NOT needs IN_LIST libraries)
      target_link_libraries(${program} PRIVATE ${needs})
      list(APPEND libraries ${needs})
    endif()
    get_target_property(own ${library} LINK_LIBRARIES)
    set(holds_objects OFF)
    foreach(item ${own})
      xq_is_object_library(is_objects ${item})
      if(is_objects)
        set(holds_objects ON)
      endif()
    endforeach()
    if(NOT holds_objects)
      string(APPEND files " $<TARGET_FILE:${library}>")
    endif()
  endforeach()
  if(files AND XQ_TEST_LIBRARIES_FIRST)
    target_link_options(${program} PRIVATE "SHELL:-Wl,--whole-archive${files} -Wl,--no-whole-archive")
  endif()
endfunction()

# Test files of one program that are compiled alike (the same options, include folders and
# precompiled header) are compiled in batches of up to XQ_TEST_BATCH_SIZE, one translation unit
# each (cmake/test_batches.py writes them and says which files can join); each file's tests still
# run under its own name. A batch links every library that its files link. A file's definitions
# are written into the batch around that file alone, but for those that a header of the tree it
# includes tests or uses: the files of a batch share those. The other files are compiled alone.
# Batches of 32 rather than 16 compile the inline functions and templates that the files of a
# program share (at -O0 each batch emits its own copy) half as often: the nine programs of more
# than 16 files took 200 s instead of 242 s in 16 batches instead of 25.
set(XQ_TEST_BATCH_SIZE 32 CACHE STRING "Test files a batch holds at most (1: no batches)")

# xq_include_folders(<out-var> <libraries>...): the include folders that the libraries, and the
# libraries they link in turn, hand to what links them.
function(xq_include_folders out)
  set(folders "")
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending library)
    if(library IN_LIST seen OR NOT TARGET ${library})
      continue()
    endif()
    list(APPEND seen ${library})
    foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${library} ${property})
      if(NOT value)
        continue()
      endif()
      foreach(item ${value})
        if(item MATCHES "\\$<")
          continue()
        elseif(property STREQUAL "INTERFACE_INCLUDE_DIRECTORIES")
          list(APPEND folders ${item})
        else()
          list(APPEND pending ${item})
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(xq_test_batches pairs)
  set(paths_option -include testing/test_main/test_paths.h)
  string(ASCII 31 separator)
  set(lines "")
  set(groups "")
  foreach(pair ${pairs})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 program)
    list(GET pair 1 object)
    set(key ${program})
    foreach(property COMPILE_OPTIONS INCLUDE_DIRECTORIES PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(value ${object} ${property})
      if(property STREQUAL "COMPILE_OPTIONS" AND value)
        list(REMOVE_ITEM value ${paths_option})
      endif()
      string(APPEND key "|${value}")
    endforeach()
    get_target_property(sources ${object} SOURCES)
    list(LENGTH sources count)
    if(NOT XQ_TEST_BATCH_SIZE GREATER 1 OR NOT count EQUAL 1)
      target_link_libraries(${program} PRIVATE ${object})
      continue()
    endif()
    string(MD5 id "${key}")
    if(NOT id IN_LIST groups)
      list(APPEND groups ${id})
      string(MAKE_C_IDENTIFIER ${program} name)
      list(LENGTH groups n)
      set(group_name_${id} ${name}_${n})
    endif()
    get_target_property(definitions ${object} COMPILE_DEFINITIONS)
    if(NOT definitions)
      set(definitions "")
    endif()
    string(REPLACE ";" "${separator}" definitions "${definitions}")
    get_target_property(libraries ${object} LINK_LIBRARIES)
    # Most test files link the same few sets of libraries: each set's folders are found once.
    string(MD5 link_key "${libraries}")
    if(NOT DEFINED include_folders_${link_key})
      xq_include_folders(folders ${libraries})
      string(REPLACE ";" "${separator}" include_folders_${link_key} "${folders}")
    endif()
    set(folders "${include_folders_${link_key}}")
    list(APPEND files_${id} "file\t${object}\t${sources}\t${definitions}\t${folders}\n")
  endforeach()
  foreach(id ${groups})
    string(APPEND lines "group\t${group_name_${id}}\n")
    foreach(line ${files_${id}})
      string(APPEND lines "${line}")
    endforeach()
  endforeach()
  set(dir ${PROJECT_BINARY_DIR}/testing/test_main/batches)
  file(WRITE ${dir}/test_files.txt "${lines}")
  find_program(XQ_PYTHON3 python3 REQUIRED)
  execute_process(COMMAND ${XQ_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/test_batches.py
                          ${PROJECT_SOURCE_DIR} ${dir}/test_files.txt ${dir}/files ${dir}/batches.cmake
                          ${XQ_TEST_BATCH_SIZE}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/test_batches.py failed")
  endif()
  include(${dir}/batches.cmake)
  foreach(pair ${pairs})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 program)
    list(GET pair 1 object)
    list(APPEND programs_of_${object} ${program})
  endforeach()
  set(batched "")
  foreach(batch ${xq_test_batches})
    set(members ${xq_test_batch_${batch}_objects})
    list(GET members 0 first)
    set(target xq_test_batch_${batch})
    add_library(${target} OBJECT ${xq_test_batch_${batch}_source})
    foreach(property COMPILE_OPTIONS INCLUDE_DIRECTORIES)
      get_target_property(value ${first} ${property})
      if(property STREQUAL "COMPILE_OPTIONS" AND value)
        list(REMOVE_ITEM value ${paths_option})
      endif()
      if(value)
        set_property(TARGET ${target} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    if(xq_test_batch_${batch}_definitions)
      set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS
                   "${xq_test_batch_${batch}_definitions}")
    endif()
    get_target_property(value ${first} PRECOMPILE_HEADERS_REUSE_FROM)
    if(value)
      target_precompile_headers(${target} REUSE_FROM ${value})
    endif()
    set(libraries "")
    foreach(member ${members})
      get_target_property(value ${member} LINK_LIBRARIES)
      if(value)
        list(APPEND libraries ${value})
      endif()
      get_target_property(value ${member} MANUALLY_ADDED_DEPENDENCIES)
      if(value)
        add_dependencies(${target} ${value})
      endif()
      set_target_properties(${member} PROPERTIES EXCLUDE_FROM_ALL ON)
      list(APPEND batched ${member})
    endforeach()
    list(REMOVE_DUPLICATES libraries)
    target_link_libraries(${target} PRIVATE ${libraries})
    foreach(program ${programs_of_${first}})
      target_link_libraries(${program} PRIVATE ${target})
    endforeach()
  endforeach()
  foreach(pair ${pairs})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 program)
    list(GET pair 1 object)
    get_target_property(sources ${object} SOURCES)
    list(LENGTH sources count)
    if(XQ_TEST_BATCH_SIZE GREATER 1 AND count EQUAL 1 AND NOT object IN_LIST batched)
      target_link_libraries(${program} PRIVATE ${object})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL xq_finish_tests)

# xq_test_support(<out> <folder>): the name of the folder's test helpers' library in this tree.
function(xq_test_support out folder)
  if(XQ_UNIT_TESTS)
    set(${out} ${folder}_test_support PARENT_SCOPE)
  else()
    set(${out} ${folder}_bench_support PARENT_SCOPE)
  endif()
endfunction()

# xq_add_tests(<library> [TOPICS <folders>...] [DEPS <libs>...])
# The tests of the calling folder, tests/<name>_test.cpp, registered with CTest under
# <folder>.<name> and built into the program <folder>_tests; and those of each topic folder,
# <topic>/tests/<name>_test.cpp, registered under <folder>.<topic>.<name> and built into
# <folder>_<topic>_tests. Each file is also the object library <folder>_<name> or
# <folder>_<topic>_<name> (see xq_test_file). The helpers in the folder's tests/support/*.cpp are
# built once, in batches as a library's sources are (see XQ_BATCH_SIZE), as the library
# <folder>_test_support, and linked into each program. A tree with the benchmarks but without the
# unit tests builds only the helpers, as <folder>_bench_support, for the benchmarks that measure
# through them (see xq_test_support), and only as far as a benchmark links them.
function(xq_add_tests library)
  if(NOT XQ_UNIT_TESTS AND NOT XQ_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "TOPICS;DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(topic ${ARG_TOPICS})
    file(GLOB topic_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${topic}/tests/*_test.cpp)
    list(APPEND tests ${topic_tests})
  endforeach()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  set(support_library "")
  if(support)
    xq_test_support(support_library ${folder})
    xq_batch_sources(${support_library} units ${support})
    add_library(${support_library} STATIC ${units})
    if(XQ_UNIT_TESTS)
      set_property(GLOBAL APPEND PROPERTY xq_test_helpers ${support_library})
    else()
      set_target_properties(${support_library} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    # Helpers that assert with GoogleTest link it, also into a program that uses another helper of
    # their batch (a fuzz program).
    # An object library among the dependencies (the register tables) reaches the programs as
    # their own objects (each links it, see xq_test_file), not inside the helpers' archive: a
    # program loads its libraries' archives whole (see xq_link_libraries_first), and would then
    # define those objects twice.
    set(deps "")
    set(object_deps "")
    foreach(dep ${ARG_DEPS})
      if(dep MATCHES "^(.*)_test_support$")
        xq_test_support(dep ${CMAKE_MATCH_1})
      endif()
      xq_is_object_library(is_objects ${dep})
      if(is_objects)
        list(APPEND object_deps ${dep})
      else()
        list(APPEND deps ${dep})
      endif()
    endforeach()
    target_link_libraries(${support_library} PUBLIC ${library} ${deps} Threads::Threads
                          INTERFACE ${object_deps} PRIVATE GTest::gtest)
  endif()
  if(NOT XQ_UNIT_TESTS)
    return()
  endif()
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    set(program ${folder}_tests)
    # The topic is the folder above tests/, unless that is the calling folder itself.
    get_filename_component(test_dir ${test_source} DIRECTORY)
    get_filename_component(owner_dir ${test_dir} DIRECTORY)
    if(NOT owner_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      get_filename_component(topic ${owner_dir} NAME)
      set(name ${topic}.${name})
      set(program ${folder}_${topic}_tests)
    endif()
    string(REPLACE "." "_" object_name ${name})
    xq_test_file(${program} ${folder}_${object_name} ${test_source} ${folder}.${name}
                 ${support_library} ${library} ${ARG_DEPS})
  endforeach()
endfunction()

# The Python and Java tests of the script module run in the tree that builds it: in the
# deliverables' tree against the release module, under their own names, and in the sanitized tree
# (XQ_SANITIZED_SCRIPTS) against the sanitized module, named <name>.sanitized, with clang's
# AddressSanitizer runtime preloaded into the interpreter (python3 and java carry none). Those
# start the programs of the deliverables' tree XQ_PROGRAMS_TREE (XQ-sim, the simulated board, the
# stand-ins), which the fixtures start without the sanitizers' variables (see
# scripting/tests/python/program_environment.py and scripting/tests/java/BoardProcesses.java).
set(XQ_SCRIPT_TEST_SUFFIX "")
set(XQ_SCRIPT_TEST_PROGRAMS ${PROJECT_BINARY_DIR})
set(XQ_PYTHON_TEST_SANITIZERS "")
set(XQ_JAVA_TEST_SANITIZERS "")
set(XQ_SANITIZER_REPORTS "")
if(XQ_SANITIZED_SCRIPTS)
  set(XQ_SCRIPT_TEST_SUFFIX .sanitized)
  set(XQ_SCRIPT_TEST_PROGRAMS ${XQ_PROGRAMS_TREE})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${asan_runtime}" OR NOT EXISTS "${asan_runtime}")
    message(FATAL_ERROR "No shared AddressSanitizer runtime beside ${CMAKE_CXX_COMPILER} "
                        "(Debian's libclang-rt-14-dev has it)")
  endif()
  set(sanitizers LD_PRELOAD=${asan_runtime} UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  # python3 allocates its objects with malloc (PYTHONMALLOC), so that the sanitizers see them: an
  # overflow of a buffer that the module fills, a Python object leaked, and the module's objects
  # that only Python's objects hold (the leak checker scans no memory of Python's own allocator).
  # Allocating so, python3 leaves nothing at its exit that the checker reports: the suppressions
  # are those of the C++ tests (leaks of libraries), none of python3's.
  # The runtime's record of a thread's dynamic TLS (intercept_tls_get_addr) stays off: python3
  # loads the module with dlopen, so glibc allocates the module's TLS block with malloc, in the
  # runtime's heap; the runtime tells such a block from other kinds by its address alone, and a
  # block that happens to start 16 bytes into a page is taken for one with a header, whose
  # "start" (bytes of the heap's chunk header) the leak checker then scans at the process's exit
  # and faults on ("Tracer caught signal 11"). Unrecorded, the block is still a heap chunk that
  # glibc's thread vector points to, and so scanned like any other.
  set(XQ_PYTHON_TEST_SANITIZERS ${sanitizers} PYTHONMALLOC=malloc
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0)
  # The JVM takes its own SIGSEGVs (implicit null checks, safepoint polls): the runtime leaves
  # that signal to the handler the JVM installs. The leak checker cannot scan a JVM (its tracer
  # faults on the JVM's memory and gives up): the Java tests run without it.
  set(XQ_JAVA_TEST_SANITIZERS ${sanitizers}
      ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=0)
  # A report fails the test even where the process that made it (a child that the test started)
  # did not fail it: each report ends with a SUMMARY line.
  set(XQ_SANITIZER_REPORTS "SUMMARY: [A-Za-z]*Sanitizer")
endif()

# xq_add_python_test(<name> <script>)
# A Python unittest script that runs the deliverables: it finds XQ-sim through XQ_SIM, and
# imports _XQscript from the build tree (in the sanitized tree the sanitized module, with XQ-sim
# of XQ_PROGRAMS_TREE). A script that hangs prints its threads' tracebacks before CTest's time
# limit ends it (cmake/python_test_watchdog.py).
function(xq_add_python_test name script)
  set(name ${name}${XQ_SCRIPT_TEST_SUFFIX})
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE}
           ${PROJECT_SOURCE_DIR}/cmake/python_test_watchdog.py ${script} -v)
  set(environment XQ_SIM=${XQ_SCRIPT_TEST_PROGRAMS}/bin/XQ-sim
      PYTHONPATH=${PROJECT_BINARY_DIR}/python PYTHONDONTWRITEBYTECODE=1 ${XQ_PYTHON_TEST_SANITIZERS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${environment}")
  if(XQ_SANITIZER_REPORTS)
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "${XQ_SANITIZER_REPORTS}")
  endif()
endfunction()

# xq_add_java_test(<name> <arguments>...)
# A Java test program, run by the JDK's java with assertions and the JNI checks on and the given
# arguments (options, the class, its arguments); in the sanitized tree under the sanitizers.
function(xq_add_java_test name)
  set(name ${name}${XQ_SCRIPT_TEST_SUFFIX})
  add_test(NAME ${name} COMMAND ${Java_JAVA_EXECUTABLE} -ea -Xcheck:jni ${ARGN})
  # -Xcheck:jni reports every misuse of the JNI (a call made with an exception pending, a local
  # reference table that overflows) as a warning: any of them fails the test.
  set(failures "WARNING in native method|JNI local refs" ${XQ_SANITIZER_REPORTS})
  # The program keeps its settings in a folder of the build tree of its own, not in the user's
  # settings file, which every run would grow by the sections of its board targets.
  set(settings ${PROJECT_BINARY_DIR}/java/settings/${name})
  file(MAKE_DIRECTORY ${settings})
  set(environment ZELKIN_USER_CONFIG=${settings} ${XQ_JAVA_TEST_SANITIZERS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "${environment}" FAIL_REGULAR_EXPRESSION "${failures}")
endfunction()
