# What goes with the programs for a reader and for software centres: the manual pages,
# the copyright and changelog under share/doc, the AppStream description.
# Compressed as Debian wants them: gzip -9n, no name or time stamp inside.
find_program(KELVARN_GZIP gzip REQUIRED)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kelvarn-loader)
set(compressed_dir ${CMAKE_CURRENT_BINARY_DIR}/compressed)
set(compressed_files)
function(kelvarn_gzip source name destination)
  set(output ${compressed_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${compressed_dir}/${name}
    COMMAND ${KELVARN_GZIP} -9nf ${compressed_dir}/${name}
    DEPENDS ${source}
    VERBATIM)
  install(FILES ${output} DESTINATION ${destination})
  set(compressed_files ${compressed_files} ${output} PARENT_SCOPE)
endfunction()

foreach(page kelvarn-loader.1 kelvarn-flash.1)
  kelvarn_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/${page} ${page} ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kelvarn_gzip(${CMAKE_CURRENT_SOURCE_DIR}/changelog changelog ${doc_dir})
add_custom_target(kelvarn_documents ALL DEPENDS ${compressed_files})

install(FILES copyright DESTINATION ${doc_dir})
install(FILES invalid.kelvarn.loader.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
