# One library per folder, by convention:
#   every *.cpp in the folder is part of the folder's static library, except
#   *_test.cpp   (GoogleTest cases: one test binary per folder, registered with CTest),
#   *_fuzz.cpp   (libFuzzer targets: with -DFUZZ=ON a fuzzer; always a CTest replay of
#                 the seed corpus in the folder <stem>_corpus/ beside it),
#   *_bench.cpp  (Google Benchmark programs, one per file, run by hand),
#   main.cpp     (a program's entry; the folder's CMakeLists adds the executable).
#
# zv_folder(NAME
#           [DEPS targets...]        libraries the folder's library links (PUBLIC)
#           [TEST_DEPS targets...]   extra libraries for the tests, fuzzers and benchmarks
#           [TEST_MAIN target]       the test main (default: testing_main, the loopback guard)
#           [QT])                    run moc over the folder's sources
function(zv_folder NAME)
  cmake_parse_arguments(A "QT" "TEST_MAIN" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB all_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  file(GLOB benches CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
  set(srcs ${all_srcs})
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)

  if(srcs)
    add_library(${NAME} STATIC ${srcs} ${headers})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${A_DEPS} Threads::Threads)
    if(A_QT)
      set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${A_DEPS} Threads::Threads)
  endif()

  # The GoogleTest binaries set their environment in their main (testing/mains/harness.h);
  # the corpus replays get the same variables here.
  set(test_env
      QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
      ZV_SOURCE_DIR=${PROJECT_SOURCE_DIR} ZV_BINARY_DIR=${PROJECT_BINARY_DIR})
  if(NOT A_TEST_MAIN)
    set(A_TEST_MAIN testing_main)
  endif()

  if(tests)
    add_executable(${NAME}_test ${tests})
    target_link_libraries(${NAME}_test PRIVATE ${NAME} ${A_TEST_DEPS} ${A_TEST_MAIN}
                                               GTest::gtest GTest::gmock)
    if(A_QT)
      set_target_properties(${NAME}_test PROPERTIES AUTOMOC ON)
    endif()
    gtest_discover_tests(${NAME}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES TIMEOUT 120
      DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE PRE_TEST)
  endif()

  foreach(fz ${fuzzers})
    get_filename_component(stem ${fz} NAME_WE)
    # The replay binary: runs every file of the seed corpus once, as an ordinary test.
    add_executable(${stem}_replay ${fz})
    target_link_libraries(${stem}_replay PRIVATE ${NAME} ${A_TEST_DEPS} fuzz_replay_main)
    add_test(NAME ${stem}_replay COMMAND ${stem}_replay ${dir}/${stem}_corpus)
    set_tests_properties(${stem}_replay PROPERTIES ENVIRONMENT "${test_env}" TIMEOUT 120)
    if(FUZZ)
      add_executable(${stem} ${fz})
      target_compile_options(${stem} PRIVATE -fsanitize=fuzzer)
      target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${stem} PRIVATE ${NAME} ${A_TEST_DEPS})
    endif()
  endforeach()

  if(BENCHMARKS)
    foreach(bm ${benches})
      get_filename_component(stem ${bm} NAME_WE)
      add_executable(${stem} ${bm})
      target_link_libraries(${stem} PRIVATE ${NAME} ${A_TEST_DEPS} benchmark::benchmark
                                            benchmark::benchmark_main)
    endforeach()
  endif()
endfunction()

# A program or library that a folder's tests run or load: built before the tests, its path given
# to them as the macro DEFINE.
#
# zv_test_helper(TEST_TARGET HELPER DEFINE)
function(zv_test_helper test_target helper define)
  if(TARGET ${test_target})
    add_dependencies(${test_target} ${helper})
    target_compile_definitions(${test_target} PRIVATE ${define}="$<TARGET_FILE:${helper}>")
  endif()
endfunction()

# Tests that use up every file descriptor run without UBSan's vptr check in a build with UBSan
# (scripts/ubsan_vptr.supp says why); the other tests of their binary keep it. The names are
# the tests' CTest names (Suite.Test), which must exist.
#
# zv_tests_without_vptr_check(names...)
function(zv_tests_without_vptr_check)
  if(NOT SANITIZE MATCHES "undefined")
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/tests_without_vptr_check.cmake)
  set(supp ${PROJECT_SOURCE_DIR}/scripts/ubsan_vptr.supp)
  set(body "")
  foreach(name ${ARGN})
    # Appended to the options of the command line (the README's halt_on_error stays).
    string(APPEND body "set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "
                       "\"UBSAN_OPTIONS=string_append::suppressions=${supp}\")\n")
  endforeach()
  file(WRITE ${file} "${body}")
  # After the folder's discovered tests, which its zv_folder call listed first.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Compiles files into a library byte for byte (cmake/embed_files.cmake writes the source).
#
# zv_embed_files(TARGET
#                OUT file.cpp                 the generated source, in the binary folder
#                NAMES names...               each file's name in the table
#                FILES paths...               the files, in the same order
#                INCLUDE header               declares FUNCTION and TYPE
#                TYPE item-type FUNCTION name)
function(zv_embed_files TARGET)
  cmake_parse_arguments(A "" "OUT;INCLUDE;TYPE;FUNCTION" "NAMES;FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_OUT})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DNAMES=${A_NAMES}" "-DFILES=${A_FILES}"
            -DINCLUDE=${A_INCLUDE} -DTYPE=${A_TYPE} -DFUNCTION=${A_FUNCTION}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${A_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    VERBATIM)
  target_sources(${TARGET} PRIVATE ${out})
endfunction()
