# Run by CPack on the staged files just before it packs them (CPACK_PRE_BUILD_SCRIPTS).
#
# A release signs the Windows programs here: CPack strips them while it stages them, and a
# strip after signing would break the signature. It also dates every staged file and folder
# at SOURCE_DATE_EPOCH, so that the archives record the commit's time, not the build's.
# Without either (scripts/build, the packaging tests) the files are packed as staged.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${staged}")
  message(FATAL_ERROR "packaging: no staging folder '${staged}'")
endif()

if(CPACK_KELVARN_SIGN_EXE)
  file(GLOB_RECURSE programs "${staged}/*.exe")
  if(NOT programs)
    message(FATAL_ERROR "packaging: signing asked for, but no program is staged in ${staged}")
  endif()
  execute_process(COMMAND "${CPACK_KELVARN_SIGN_EXE}" ${programs} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "packaging: signing the programs failed")
  endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${staged}/*")
  execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} "${staged}"
                          ${entries}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "packaging: could not date the staged files at SOURCE_DATE_EPOCH")
  endif()
endif()
