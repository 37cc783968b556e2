# qm_embed(<out_cpp> <symbol> <file>): makes a source file that holds <file> as
# `extern const unsigned char <symbol>[]` and `extern const std::size_t <symbol>_size`.
function(qm_embed out symbol file)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    VERBATIM)
endfunction()
