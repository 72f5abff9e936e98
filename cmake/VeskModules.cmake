# Helpers every module uses, so a module's CMakeLists.txt is a short list of sources.
#
#   vesk_library(Name SOURCES ... [LINKS ...] [PRIVATE_LINKS ...] [STATIC])
#       A library of the system (shared unless STATIC), public headers in the module's include/.
#   vesk_runtime_library(Name SOURCES ... [LINKS ...])
#       A library loaded at run time by file name: no prefix, ".dylib" suffix ("Vardo.dylib").
#   vesk_bundle(Name SOURCES ... [LINKS ...])
#       A plug-in bundle: Name.bundle/Contents/MacOS/Name exporting exactly the six entry functions.
#   vesk_tests(Name SOURCES ... [LINKS ...] [LABEL label])
#       A module's GoogleTest executable, labelled by module: one CTest test per suite, Name:Suite,
#       running the suite's cases in one process.
#   vesk_program(Name SOURCES ... [LINKS ...])
#       A command-line tool.

include_guard(GLOBAL)


set(VESK_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(_vesk_common_target name)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        get_target_property(_type ${name} TYPE)
        if(_type STREQUAL "INTERFACE_LIBRARY")
            target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        else()
            target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        endif()
    endif()
    get_target_property(_type ${name} TYPE)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
endfunction()

function(vesk_library name)
    cmake_parse_arguments(A "STATIC;INTERFACE" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
    if(A_INTERFACE)
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${A_LINKS})
    else()
        if(A_STATIC)
            add_library(${name} STATIC ${A_SOURCES})
        else()
            add_library(${name} SHARED ${A_SOURCES})
        endif()
        target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
    endif()
    _vesk_common_target(${name})
endfunction()

function(vesk_runtime_library name)
    cmake_parse_arguments(A "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dylib")
    target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
    _vesk_common_target(${name})
endfunction()

function(vesk_bundle name)
    cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} MODULE ${A_SOURCES})
    set(_dir ${CMAKE_BINARY_DIR}/bundles/${name}.bundle/Contents/MacOS)
    set_target_properties(${name} PROPERTIES
        PREFIX "" SUFFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${_dir}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${VESK_SOURCE_ROOT}/cmake/bundle.map -Wl,--no-undefined)
    target_link_libraries(${name} PRIVATE ${A_LINKS})
    _vesk_common_target(${name})
endfunction()

function(vesk_program name)
    cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINKS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
endfunction()

# Test code (the test executables' own sources) is compiled without optimisation in the sanitizer
# build: its assertions cost far more to optimise than they ever take to run, while the code under
# test, in its libraries, keeps the build's level. Sanitizer reports are as exact at -O0.
function(vesk_test_code name)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT VESK_FUZZ)
        target_compile_options(${name} PRIVATE -O0)
    endif()
endfunction()

# Paths a target's code needs at run time (tools, bundles, test data): vesk_paths(target NAME path ...)
# makes each NAME a macro that yields the path as a C string. The macro calls a function of one small
# generated source, declared by a force-included header that holds no path, so the target's other
# compile commands name no folder and the compiler cache serves their objects to clones elsewhere.
function(vesk_paths target)
    set(_dir ${CMAKE_BINARY_DIR}/paths)
    set(_declarations "/* Paths of ${target}, defined in ${target}_paths.cpp. */\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n")
    set(_definitions "")
    set(_names ${ARGN})
    while(_names)
        list(POP_FRONT _names _name _path)
        string(APPEND _declarations "__attribute__((visibility(\"hidden\"))) const char* vesk_path_${_name}(void);\n")
        string(APPEND _definitions "const char* vesk_path_${_name}(void) { return R\"vesk_path(${_path})vesk_path\"; }\n")
        target_compile_definitions(${target} PRIVATE "${_name}=vesk_path_${_name}()")
    endwhile()
    string(APPEND _declarations "#ifdef __cplusplus\n}\n#endif\n")
    file(GENERATE OUTPUT ${_dir}/${target}_paths.h CONTENT "${_declarations}")
    file(GENERATE OUTPUT ${_dir}/${target}_paths.cpp CONTENT "${_definitions}")
    target_sources(${target} PRIVATE ${_dir}/${target}_paths.cpp)
    target_compile_options(${target} PRIVATE "SHELL:-include ${_dir}/${target}_paths.h")
endfunction()

function(vesk_tests name)
    if(NOT VESK_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "LABEL" "SOURCES;LINKS" ${ARGN})
    if(NOT A_LABEL)
        set(A_LABEL ${name})
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINKS} VeskTestSupport GTest::gtest_main GTest::gmock)
    vesk_test_code(${name})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
    # One CTest test per GoogleTest suite, listed at test time (no test binary runs during the build)
    # by VeskTestSuites.cmake; the cases of a suite share one process.
    set(_dir ${CMAKE_CURRENT_BINARY_DIR})
    set(_include ${_dir}/${name}_suites_include.cmake)
    file(GENERATE OUTPUT ${_include} CONTENT
"set(VESK_SUITES_TARGET [==[${name}]==])
set(VESK_SUITES_BINARY [==[$<TARGET_FILE:${name}>]==])
set(VESK_SUITES_LIST [==[${_dir}/${name}_suites.cmake]==])
set(VESK_SUITES_WORKDIR [==[${_dir}]==])
set(VESK_SUITES_LABEL [==[${A_LABEL}]==])
set(VESK_SUITES_ENV [==[VESK_TEST_TMP=${CMAKE_BINARY_DIR}/testdata/${name}]==])
include([==[${VESK_SOURCE_ROOT}/cmake/VeskTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
