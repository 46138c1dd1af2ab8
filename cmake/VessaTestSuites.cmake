# Included by ctest (through each test executable's include file) before it runs anything: lists the
# executable's tests and adds one ctest test per GoogleTest suite, run as `exe --gtest_filter=Suite.*`.
# A suite's tests share one process: starting a test process (loading Qt, FFmpeg, BLAS and a test
# application) cost more than most tests themselves, so a process per test made the run several times
# longer. Suites stay apart, so `ctest -R '^Suite$'` still selects and one suite's leftovers never
# reach another's. A suite name that an earlier executable already gave is qualified as Suite:exe.
#
# Set by the include file: VESSA_SUITES_EXE, VESSA_SUITES_TARGET, VESSA_SUITES_CACHE (the generated
# file of add_test lines, remade when the executable is newer), VESSA_SUITES_WORKDIR,
# VESSA_SUITES_INCLUDE (the include file itself), VESSA_SUITES_LIST_ENV (NAME=VALUE pairs for listing), and the tests' VESSA_SUITES_TIMEOUT,
# VESSA_SUITES_ENVIRONMENT, VESSA_SUITES_LABELS, VESSA_SUITES_FIXTURES and VESSA_SUITES_ENV_CHANGE.

if(NOT EXISTS "${VESSA_SUITES_EXE}")
  add_test("${VESSA_SUITES_TARGET}_NOT_BUILT" "${VESSA_SUITES_TARGET}_NOT_BUILT")
  return()
endif()

# Listed again when the executable, its settings (the include file) or this script changed.
if(NOT EXISTS "${VESSA_SUITES_CACHE}" OR "${VESSA_SUITES_EXE}" IS_NEWER_THAN "${VESSA_SUITES_CACHE}"
   OR "${VESSA_SUITES_INCLUDE}" IS_NEWER_THAN "${VESSA_SUITES_CACHE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${VESSA_SUITES_CACHE}")
  execute_process(
    COMMAND "${VESSA_SUITES_CMAKE}" -E env ${VESSA_SUITES_LIST_ENV} "${VESSA_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${VESSA_SUITES_WORKDIR}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listed TIMEOUT 60)
  if(NOT listed EQUAL 0)
    # A test that fails, naming the problem, instead of a silently missing executable.
    file(WRITE "${VESSA_SUITES_CACHE}"
      "add_test([==[${VESSA_SUITES_TARGET}_LIST_FAILED]==] [==[${VESSA_SUITES_EXE}]==] --gtest_list_tests)\n")
    message(WARNING "${VESSA_SUITES_EXE} --gtest_list_tests failed (${listed}): ${listing_errors}")
  else()
    # A listing holds no semicolons worth keeping (they would split the lines below).
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.")
        # "Suite." possibly followed by "  # TypeParam = ..."
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
        # Disabled tests do not run under a plain filter: a suite of only those is left out.
        set(test "${CMAKE_MATCH_1}")
        if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
          if(VESSA_SUITES_PER_TEST)
            list(APPEND suites "${suite}.${test}")
          else()
            list(FIND suites "${suite}" known)
            if(known EQUAL -1)
              list(APPEND suites "${suite}")
            endif()
          endif()
        endif()
      endif()
    endforeach()
    set(script "")
    foreach(suite IN LISTS suites)
      if(VESSA_SUITES_PER_TEST)
        set(filter "${suite}")
      else()
        set(filter "${suite}.*")
      endif()
      string(APPEND script
        "vessa_add_suite_test([==[${suite}]==] [==[${VESSA_SUITES_EXE}]==] [==[--gtest_filter=${filter}]==])\n")
    endforeach()
    file(WRITE "${VESSA_SUITES_CACHE}" "${script}")
  endif()
endif()

# Adds the suite's test under a name no earlier executable used. All include files run in one
# ctest scope, so the names seen so far are known here.
macro(vessa_add_suite_test suite exe filter)
  set(_vessa_name "${suite}")
  list(FIND VESSA_SUITES_SEEN "${_vessa_name}" _vessa_seen)
  if(NOT _vessa_seen EQUAL -1)
    set(_vessa_name "${suite}:${VESSA_SUITES_TARGET}")
  endif()
  list(APPEND VESSA_SUITES_SEEN "${_vessa_name}")
  add_test("${_vessa_name}" "${exe}" "${filter}")
  # The test main exits with VESSA_TEST_SKIP_CODE (77, set in the properties' environment) only when
  # every test of the suite skipped and none failed; a partly skipped suite passes and its output
  # names the skipped tests.
  set_tests_properties("${_vessa_name}" PROPERTIES WORKING_DIRECTORY "${VESSA_SUITES_WORKDIR}"
    SKIP_RETURN_CODE 77 TIMEOUT "${VESSA_SUITES_TIMEOUT}" ENVIRONMENT "${VESSA_SUITES_ENVIRONMENT}")
  if(NOT VESSA_SUITES_LABELS STREQUAL "")
    set_tests_properties("${_vessa_name}" PROPERTIES LABELS "${VESSA_SUITES_LABELS}")
  endif()
  if(NOT VESSA_SUITES_FIXTURES STREQUAL "")
    set_tests_properties("${_vessa_name}" PROPERTIES FIXTURES_REQUIRED "${VESSA_SUITES_FIXTURES}")
  endif()
  if(NOT VESSA_SUITES_ENV_CHANGE STREQUAL "")
    set_tests_properties("${_vessa_name}" PROPERTIES ENVIRONMENT_MODIFICATION "${VESSA_SUITES_ENV_CHANGE}")
  endif()
endmacro()

include("${VESSA_SUITES_CACHE}")
