# The kill-9 suite: a harness process scanning or writing into files is killed with SIGKILL, and
# the next start must find everything intact. Labelled so that it can run alone (ctest -L kill9).
add_executable(kill9_harness ${CMAKE_CURRENT_LIST_DIR}/Kill9Harness.cpp)
vessa_common_options(kill9_harness)
set_target_properties(kill9_harness PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(kill9_harness PRIVATE vessa_core)
vessa_lean_link(kill9_harness)
vessa_place_runtime(kill9_harness)
vessa_add_test(NAME test_kill9
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Kill9Test.cpp
  LIBS vessa_core
  LABELS kill9
  # Each trial starts two processes: four runs side by side on a machine at load 25 took up to 260 s
  # for one suite, which is slow, not hung (a hung harness fails its own two-minute wait).
  TIMEOUT 600)
add_dependencies(test_kill9 kill9_harness)
target_compile_definitions(test_kill9 PRIVATE KILL9_HARNESS="$<TARGET_FILE:kill9_harness>")
