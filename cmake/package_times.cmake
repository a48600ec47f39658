# Run by CPack on the staging folder, before it makes the package: every file
# and folder gets the time of SOURCE_DATE_EPOCH when it is set, so that the
# package does not record when it was built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
file(GLOB_RECURSE physlaw_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND physlaw_staged "${CPACK_TEMPORARY_DIRECTORY}")
foreach(physlaw_path IN LISTS physlaw_staged)
  execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} "${physlaw_path}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
