# Helpers shared by every subsystem folder.

# xq_add_library(<target> [TOPICS <folders>...] [DEPS <libs>...])
# One static library per subsystem: every .cpp of the calling folder, and of each of its topic
# folders, but a program's main.cpp.
function(xq_add_library target)
  cmake_parse_arguments(ARG "" "" "TOPICS;DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(topic ${ARG_TOPICS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${topic}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# xq_add_tests(<library> [TOPICS <folders>...] [DEPS <libs>...])
# One test program per tests/<name>_test.cpp of the calling folder, registered with CTest
# under <folder>.<name>, and per <topic>/tests/<name>_test.cpp of each topic folder, registered
# under <folder>.<topic>.<name>. The helpers in the folder's tests/support/*.cpp are built once,
# as the library <folder>_test_support, and linked into each of them.
function(xq_add_tests library)
  if(NOT XQ_UNIT_TESTS)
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
    set(support_library ${folder}_test_support)
    add_library(${support_library} STATIC ${support})
    target_link_libraries(${support_library} PUBLIC ${library} ${ARG_DEPS} Threads::Threads)
  endif()
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    # The topic is the folder above tests/, unless that is the calling folder itself.
    get_filename_component(test_dir ${test_source} DIRECTORY)
    get_filename_component(owner_dir ${test_dir} DIRECTORY)
    if(NOT owner_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      get_filename_component(topic ${owner_dir} NAME)
      set(name ${topic}.${name})
    endif()
    string(REPLACE "." "_" exe_name ${name})
    set(exe ${folder}_${exe_name})
    add_executable(${exe} ${test_source})
    target_link_libraries(${exe} PRIVATE ${support_library} ${library} ${ARG_DEPS} GTest::gtest
                                         GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${exe} PRIVATE XQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              XQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${folder}.${name} COMMAND ${exe})
    set_tests_properties(${folder}.${name} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# xq_add_python_test(<name> <script>)
# A Python unittest script that runs the deliverables: it finds XQ-sim through XQ_SIM, and
# imports _XQscript from the build tree.
function(xq_add_python_test name script)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${script} -v)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "XQ_SIM=${PROJECT_BINARY_DIR}/bin/XQ-sim;PYTHONPATH=${PROJECT_BINARY_DIR}/python;PYTHONDONTWRITEBYTECODE=1")
endfunction()
