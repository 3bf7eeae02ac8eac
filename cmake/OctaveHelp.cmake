# Puts the Octave side of the package into build/octave, beside the MEX files:
#   octave/help/NAME.m  help text of each MEX function (a comment block only;
#                       Octave runs NAME.mex and `help NAME` shows NAME.m),
#   octave/*.m          the problem builder and the barrier solver,
#   octave/private/*.m  their shared helpers, in build/octave/private.
# Included once; later includes are no-ops.
include_guard(GLOBAL)

function(add_octave_files)
  file(GLOB _sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/octave/*.m
    ${PROJECT_SOURCE_DIR}/octave/help/*.m)
  file(GLOB _private CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/octave/private/*.m)
  set(_outputs "")
  foreach(_source IN LISTS _sources _private)
    get_filename_component(_name ${_source} NAME)
    get_filename_component(_dir ${_source} DIRECTORY)
    get_filename_component(_dirname ${_dir} NAME)
    if(_dirname STREQUAL "private")
      set(_outdir ${CMAKE_BINARY_DIR}/octave/private)
    else()
      set(_outdir ${CMAKE_BINARY_DIR}/octave)
    endif()
    set(_output ${_outdir}/${_name})
    add_custom_command(OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_outdir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_source} ${_output}
      DEPENDS ${_source}
      COMMENT "Octave file ${_name}"
      VERBATIM)
    list(APPEND _outputs ${_output})
  endforeach()
  add_custom_target(octave_files ALL DEPENDS ${_outputs})
endfunction()

add_octave_files()
