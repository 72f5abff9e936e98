# Registers one CTest test per GoogleTest suite of a test executable. CTest includes this file at test
# time (the test directory's TEST_INCLUDE_FILES, written by vesk_tests), so no test binary runs during
# the build. The suite list comes from `<binary> --gtest_list_tests` and is kept in a file made again
# only when the binary, the calling file or this script is newer than it.
#
# The calling file sets, then includes this script:
#   VESK_SUITES_TARGET    the executable's target name: tests are named <target>:<suite>
#   VESK_SUITES_BINARY    the executable
#   VESK_SUITES_LIST      the file of add_test calls to make and include
#   VESK_SUITES_WORKDIR   the tests' working directory
#   VESK_SUITES_LABEL     their label
#   VESK_SUITES_ENV       their ENVIRONMENT
#
# A suite whose cases are all disabled is registered as a disabled test. A test of several cases gets
# 60 s a case and at least 1800 s (the longest default the scripts give one case) as its timeout, as
# one slow case under a loaded machine must not fail its neighbours; a single case keeps ctest's default.
# A test named in VeskTestCosts.txt (seconds it took, written by scripts/test-costs) gets that as its
# COST: a fresh build has no measured times, and ctest starts the costliest tests first, so a long
# suite does not start last and run alone on a two-core machine.

# CTest reads test files under the oldest policies; this script is written for today's.
cmake_policy(VERSION 3.25)

# Appends to the list text the add_test and properties of one test running the cases of `filter`.
function(_vesk_suites_add text_var name filter cases)
    set(_props WORKING_DIRECTORY "${VESK_SUITES_WORKDIR}" LABELS "${VESK_SUITES_LABEL}"
        ENVIRONMENT "${VESK_SUITES_ENV}")
    if(cases GREATER 1)
        math(EXPR _timeout "${cases} * 60")
        if(_timeout LESS 1800)
            set(_timeout 1800)
        endif()
        list(APPEND _props TIMEOUT ${_timeout})
    endif()
    if(cases EQUAL 0)
        list(APPEND _props DISABLED TRUE)
    endif()
    if(DEFINED "_vesk_cost_${name}")
        list(APPEND _props COST "${_vesk_cost_${name}}")
    endif()
    set(_text "${${text_var}}add_test([==[${name}]==] [==[${VESK_SUITES_BINARY}]==] [==[--gtest_filter=${filter}]==])\n")
    string(APPEND _text "set_tests_properties([==[${name}]==] PROPERTIES")
    foreach(_p IN LISTS _props)
        string(APPEND _text " [==[${_p}]==]")
    endforeach()
    set(${text_var} "${_text})\n" PARENT_SCOPE)
endfunction()

function(_vesk_suites_disabled out case_name)
    if(case_name MATCHES "^DISABLED_|/DISABLED_")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

set(_vesk_costs_file "${CMAKE_CURRENT_LIST_DIR}/VeskTestCosts.txt")

# Writes VESK_SUITES_LIST from the binary's list of tests; sets `ok` FALSE when the listing failed.
function(_vesk_suites_write ok)
    if(EXISTS "${_vesk_costs_file}")
        file(STRINGS "${_vesk_costs_file}" _cost_lines REGEX "^[0-9]+ ")
        foreach(_line IN LISTS _cost_lines)
            if(_line MATCHES "^([0-9]+) (.+)$")
                set("_vesk_cost_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
            endif()
        endforeach()
    endif()
    execute_process(COMMAND "${VESK_SUITES_BINARY}" --gtest_list_tests
        WORKING_DIRECTORY "${VESK_SUITES_WORKDIR}"
        OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 300)
    if(NOT _rc EQUAL 0)
        set(${ok} FALSE PARENT_SCOPE)
        set(_vesk_suites_error "${_rc}\n${_err}" PARENT_SCOPE)
        return()
    endif()
    # Only names are read; list separators and brackets in parameter texts must not split lines.
    string(REPLACE ";" "," _out "${_out}")
    string(REPLACE "[" "(" _out "${_out}")
    string(REPLACE "]" ")" _out "${_out}")
    string(REPLACE "\n" ";" _lines "${_out}")
    set(_suites "")
    set(_suite "")
    foreach(_line IN LISTS _lines)
        if(_line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
            set(_suite "${CMAKE_MATCH_1}")
            list(APPEND _suites "${_suite}")
            set(_cases_${_suite} "")
        elseif(_suite AND _line MATCHES "^  ([A-Za-z0-9_/]+)")
            list(APPEND _cases_${_suite} "${CMAKE_MATCH_1}")
        endif()
    endforeach()

    set(_text "")
    foreach(_suite IN LISTS _suites)
        _vesk_suites_disabled(_suite_off "${_suite}")
        set(_enabled "")
        foreach(_case IN LISTS _cases_${_suite})
            _vesk_suites_disabled(_case_off "${_case}")
            if(NOT _suite_off AND NOT _case_off)
                list(APPEND _enabled "${_case}")
            endif()
        endforeach()
        list(LENGTH _enabled _count)
        _vesk_suites_add(_text "${VESK_SUITES_TARGET}:${_suite}" "${_suite}.*" ${_count})
    endforeach()
    # Made whole under a name of its own, then renamed: a ctest started meanwhile reads the old list
    # or a new one, never one half written.
    string(RANDOM LENGTH 12 _tag)
    file(WRITE "${VESK_SUITES_LIST}.${_tag}" "${_text}")
    file(RENAME "${VESK_SUITES_LIST}.${_tag}" "${VESK_SUITES_LIST}")
    set(${ok} TRUE PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${VESK_SUITES_BINARY}")
    add_test(${VESK_SUITES_TARGET}_NOT_BUILT ${VESK_SUITES_TARGET}_NOT_BUILT)
    return()
endif()
set(_vesk_suites_ok TRUE)
if(NOT EXISTS "${VESK_SUITES_LIST}"
        OR NOT "${VESK_SUITES_LIST}" IS_NEWER_THAN "${VESK_SUITES_BINARY}"
        OR NOT "${VESK_SUITES_LIST}" IS_NEWER_THAN "${CMAKE_PARENT_LIST_FILE}"
        OR NOT "${VESK_SUITES_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
        OR (EXISTS "${_vesk_costs_file}" AND NOT "${VESK_SUITES_LIST}" IS_NEWER_THAN "${_vesk_costs_file}"))
    _vesk_suites_write(_vesk_suites_ok)
endif()
if(_vesk_suites_ok)
    include("${VESK_SUITES_LIST}")
else()
    # A test that cannot start stands for the suites, so the failure shows in every run until the
    # listing works again (the list is made again at the next run).
    message(WARNING "${VESK_SUITES_BINARY} --gtest_list_tests failed: ${_vesk_suites_error}")
    add_test(${VESK_SUITES_TARGET}_LIST_FAILED ${VESK_SUITES_TARGET}_LIST_FAILED)
    set_tests_properties(${VESK_SUITES_TARGET}_LIST_FAILED PROPERTIES LABELS "${VESK_SUITES_LABEL}")
endif()
