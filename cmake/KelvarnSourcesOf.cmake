# The sources of a library of the tree, as paths, so that builds which put a stand-in under
# the serial platform hooks (the fuzzers, the platform-seam tests) follow the tree.
function(kelvarn_sources_of target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(paths)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    list(APPEND paths ${source})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# What a library of the tree links besides the tree's own libraries (libsecret, say): the
# builds that compile its sources themselves must link that too.
function(kelvarn_outside_libraries_of target out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(outside)
  foreach(library ${libraries})
    if(NOT library MATCHES "^kelvarn_")
      list(APPEND outside ${library})
    endif()
  endforeach()
  set(${out} ${outside} PARENT_SCOPE)
endfunction()
