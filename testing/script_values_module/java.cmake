# The JNI side of script_values_probe: the Java glue goes into the same module, whose Python
# references are weak (see above), so that a JVM loads it as lib_script_values_probe.so; its
# classes are those of the package com.marlstone.XQscript.probe, compiled where the Java tests
# of scripting/ look for them.
set(probe_java_interface ${CMAKE_CURRENT_SOURCE_DIR}/probe_java.i)
set(java_dir ${PROJECT_BINARY_DIR}/java)
set(probe_java_package com.marlstone.XQscript.probe)
string(REPLACE "." "/" probe_java_package_path ${probe_java_package})
set(probe_java_sources ${java_dir}/probe_src/${probe_java_package_path})

add_custom_command(
  OUTPUT ${gen}/script_values_probe_java.cxx ${probe_java_sources}/script_values_probe.java
         ${probe_java_sources}/script_values_probeJNI.java
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${probe_java_sources}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gen} ${probe_java_sources}
  COMMAND ${SWIG_EXECUTABLE} -c++ -java -package ${probe_java_package} -I${PROJECT_SOURCE_DIR}
          -outdir ${probe_java_sources} -o ${gen}/script_values_probe_java.cxx
          ${probe_java_interface}
  DEPENDS ${interface_parts} ${probe_java_interface}
          ${CMAKE_CURRENT_SOURCE_DIR}/script_values_probe_java.h
  COMMENT "SWIG: Java glue of script_values_probe")

target_sources(_script_values_probe PRIVATE ${gen}/script_values_probe_java.cxx
                                            script_values_probe_java.cpp)
set_source_files_properties(${gen}/script_values_probe_java.cxx PROPERTIES COMPILE_OPTIONS -w)
target_link_libraries(_script_values_probe PRIVATE script_values_java)
# System.loadLibrary("_script_values_probe") looks for lib_script_values_probe.so.
add_custom_command(TARGET _script_values_probe POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink _script_values_probe.so
          ${python_dir}/lib_script_values_probe.so)

add_custom_command(
  OUTPUT ${java_dir}/probe_classes.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${java_dir}/probe_classes
  COMMAND ${CMAKE_COMMAND} -E make_directory ${java_dir}/probe_classes
  COMMAND ${Java_JAVAC_EXECUTABLE} -nowarn -d ${java_dir}/probe_classes
          ${probe_java_sources}/*.java
  COMMAND ${CMAKE_COMMAND} -E touch ${java_dir}/probe_classes.stamp
  DEPENDS ${probe_java_sources}/script_values_probe.java
          ${probe_java_sources}/script_values_probeJNI.java
  COMMENT "javac: script_values_probe classes")
add_custom_target(script_values_probe_java ALL
  DEPENDS ${java_dir}/probe_classes.stamp _script_values_probe)
if(TARGET xqscript_java_tests)
  add_dependencies(xqscript_java_tests script_values_probe_java)
endif()
