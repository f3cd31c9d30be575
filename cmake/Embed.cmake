# kivra_embed(<out_var> <symbol> <input>) generates a source defining
#   std::string_view kivra::embedded::<symbol>();
# that returns the input file's bytes. Regenerated whenever the input changes.
function(kivra_embed out_var symbol input)
  get_filename_component(name ${input} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  add_custom_command(
    OUTPUT ${output}
    COMMAND kivra_embed ${input} ${output} ${symbol}
    DEPENDS ${input} kivra_embed
    COMMENT "Embedding ${name}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
