# aw_embed_files(<target> FUNCTION <qualified name> BASE <dir> FILES <files>...): compiles the
# files into <target> as a table of {name, text} in the order given, returned by the function
# `std::span<const aw::EmbeddedFile> <qualified name>()`. A name is the file's path relative to
# BASE. The table is written again whenever one of the files changes.
function(aw_embed_files target)
  cmake_parse_arguments(ARG "" "FUNCTION;BASE" "FILES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cc")
  set(inputs)
  foreach(f IN LISTS ARG_FILES)
    list(APPEND inputs "${ARG_BASE}/${f}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${out}" "-DFUNCTION=${ARG_FUNCTION}"
            "-DBASE=${ARG_BASE}" "-DFILES=${ARG_FILES}"
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedWrite.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/EmbedWrite.cmake"
    COMMENT "Embedding ${ARG_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
