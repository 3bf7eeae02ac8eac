# Builds each deliverable for every available host from one source:
#   build/embedded/NAME.mexa64  for the embedded host (always; NAME.mexglx in
#                               a 32-bit x86 build),
#   build/octave/NAME.mex       for GNU Octave (when mkoctfile is found),
#   NAME via matlab_add_mex      for MATLAB (opt-in; not tested here).
# Every file exports exactly mexFunction and mexVersion, under version MEX.

# The MEX suffix of the target: .mexglx for 32-bit x86 Linux, .mexa64 for
# x86-64 Linux.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(BARRIER_MEX_SUFFIX ".mexglx")
else()
  set(BARRIER_MEX_SUFFIX ".mexa64")
endif()

set(BARRIER_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/host/exports.map)
set(BARRIER_HOST_SOURCES
  ${PROJECT_SOURCE_DIR}/host/checks.cpp
  ${PROJECT_SOURCE_DIR}/host/hostcall.cpp
  ${PROJECT_SOURCE_DIR}/host/mexversion.cpp)

set(BARRIER_OCTAVE FALSE)
if(BARRIER_WITH_OCTAVE)
  find_program(MKOCTFILE mkoctfile)
  if(MKOCTFILE)
    execute_process(COMMAND ${MKOCTFILE} -p INCFLAGS OUTPUT_VARIABLE _octinc OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(_octinc UNIX_COMMAND "${_octinc}")
    set(OCTAVE_INCLUDE_DIRS "")
    foreach(_flag IN LISTS _octinc)
      string(REGEX REPLACE "^-I" "" _dir "${_flag}")
      list(APPEND OCTAVE_INCLUDE_DIRS "${_dir}")
    endforeach()
    find_program(OCTAVE_CLI octave-cli)
    set(BARRIER_OCTAVE TRUE)
    message(STATUS "Octave MEX build: ${MKOCTFILE}")
  else()
    message(WARNING "mkoctfile not found: the Octave MEX files are not built (run 'make deps').")
  endif()
endif()

if(BARRIER_WITH_MATLAB)
  find_package(Matlab COMPONENTS MX_LIBRARY)
endif()

# The host glue, compiled once per host.
function(add_host_glue)
  add_library(host_embedded STATIC ${BARRIER_HOST_SOURCES})
  target_compile_definitions(host_embedded PUBLIC BARRIER_HOST_EMBEDDED)
  target_include_directories(host_embedded PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(host_embedded PUBLIC mexhost_headers PRIVATE barrier_warnings)
  if(BARRIER_OCTAVE)
    add_library(host_octave STATIC ${BARRIER_HOST_SOURCES})
    target_compile_definitions(host_octave PUBLIC BARRIER_HOST_OCTAVE MEX_DEBUG)
    target_include_directories(host_octave PUBLIC ${PROJECT_SOURCE_DIR} ${OCTAVE_INCLUDE_DIRS})
    target_link_libraries(host_octave PRIVATE barrier_warnings)
  endif()
endfunction()

function(add_deliverable name)
  set(_sources ${ARGN})

  add_library(${name}_embedded MODULE ${_sources})
  target_link_libraries(${name}_embedded PRIVATE host_embedded barrier_core mexhost barrier_warnings)
  target_link_options(${name}_embedded PRIVATE "-Wl,--undefined=mexVersion" "-Wl,--version-script=${BARRIER_EXPORTS_MAP}")
  set_target_properties(${name}_embedded PROPERTIES
    PREFIX "" SUFFIX ${BARRIER_MEX_SUFFIX} OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/embedded
    LINK_DEPENDS ${BARRIER_EXPORTS_MAP})

  if(BARRIER_OCTAVE)
    add_library(${name}_octave MODULE ${_sources})
    target_link_libraries(${name}_octave PRIVATE host_octave barrier_core barrier_warnings)
    target_link_options(${name}_octave PRIVATE "-Wl,-Bsymbolic" "-Wl,--undefined=mexVersion" "-Wl,--version-script=${BARRIER_EXPORTS_MAP}")
    set_target_properties(${name}_octave PROPERTIES
      PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/octave
      LINK_DEPENDS ${BARRIER_EXPORTS_MAP})
  endif()

  set_property(GLOBAL APPEND PROPERTY BARRIER_DELIVERABLE_TARGETS ${name}_embedded)
  add_dependencies(all_deliverables ${name}_embedded)
  if(BARRIER_OCTAVE)
    set_property(GLOBAL APPEND PROPERTY BARRIER_DELIVERABLE_TARGETS ${name}_octave)
    add_dependencies(all_deliverables ${name}_octave)
  endif()

  # MATLAB: its own MEX build of the same sources. Not exercised on our
  # machines, which have no MATLAB.
  if(BARRIER_WITH_MATLAB AND Matlab_FOUND)
    matlab_add_mex(NAME ${name}_matlab SRC ${_sources} ${BARRIER_HOST_SOURCES}
      OUTPUT_NAME ${name} LINK_TO barrier_core)
    target_include_directories(${name}_matlab PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name}_matlab PRIVATE BARRIER_HOST_MATLAB)
  endif()
endfunction()

# Every built deliverable, for tests that load them.
add_custom_target(all_deliverables)
