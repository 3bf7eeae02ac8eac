# Puts the Octave side of the package into build/octave, beside the MEX files:
#   octave/help/NAME.m  help text of each MEX function (a comment block only;
#                       Octave runs NAME.mex and `help NAME` shows NAME.m),
#   octave/*.m          the problem builder and the barrier solver.
# Included once; later includes are no-ops.
include_guard(GLOBAL)

function(add_octave_files)
  file(GLOB _sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/octave/*.m
    ${PROJECT_SOURCE_DIR}/octave/help/*.m)
  set(_outputs "")
  foreach(_source IN LISTS _sources)
    get_filename_component(_name ${_source} NAME)
    set(_output ${CMAKE_BINARY_DIR}/octave/${_name})
    add_custom_command(OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/octave
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_source} ${_output}
      DEPENDS ${_source}
      COMMENT "Octave file ${_name}"
      VERBATIM)
    list(APPEND _outputs ${_output})
  endforeach()
  add_custom_target(octave_files ALL DEPENDS ${_outputs})
endfunction()

add_octave_files()
