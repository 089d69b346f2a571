# pelmor_embed_resource(<target> <symbol> <file>)
# Compiles <file> into <target> as
#   extern const std::span<const std::uint8_t> <symbol>;
# declared in the generated header "embedded/<symbol>.h". The bytes are taken
# at build time, so the program never reads the file at run time.
set(_PELMOR_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedResourceWrite.cmake")

function(pelmor_embed_resource target symbol file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(out_cpp "${out_dir}/${symbol}.cpp")
  set(out_h "${out_dir}/embedded/${symbol}.h")
  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND "${CMAKE_COMMAND}" -DSYMBOL=${symbol} -DINPUT=${file}
            -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -P "${_PELMOR_EMBED_SCRIPT}"
    DEPENDS "${file}" "${_PELMOR_EMBED_SCRIPT}"
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_cpp}" "${out_h}")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
