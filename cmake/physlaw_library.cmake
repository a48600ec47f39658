# physlaw_add_library(<folder> SOURCES <file>... HEADERS <header>...
#                     [NAME <name>] [PLATFORM_SOURCES <name>...]
#                     [PUBLIC_LINKS <target>...] [PRIVATE_LINKS <target>...])
#
# Builds the folder's library `physlaw_<folder>` (or `physlaw_<name>`, for a
# second library of one folder). Only the listed headers are
# visible to users of the library, as "<folder>/<header>": they are linked
# into a folder of the build tree that is the library's one public include
# folder, and the source tree itself is on nobody's include path. So a file
# that includes a header of a library it does not link (an include pointing
# back up the layers) fails to compile. Each name after PLATFORM_SOURCES is a
# part written once per platform: <name>_windows.cpp for Windows,
# <name>_posix.cpp everywhere else.
function(physlaw_add_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME"
                        "SOURCES;HEADERS;PLATFORM_SOURCES;PUBLIC_LINKS;PRIVATE_LINKS")
  foreach(part IN LISTS arg_PLATFORM_SOURCES)
    if(WIN32)
      list(APPEND arg_SOURCES ${part}_windows.cpp)
    else()
      list(APPEND arg_SOURCES ${part}_posix.cpp)
    endif()
  endforeach()
  if(NOT arg_NAME)
    set(arg_NAME ${folder})
  endif()
  set(target physlaw_${arg_NAME})
  set(staged ${PROJECT_BINARY_DIR}/include/${target})
  foreach(header IN LISTS arg_HEADERS)
    get_filename_component(header_folder ${staged}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${header_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${staged}/${folder}/${header}
         SYMBOLIC COPY_ON_ERROR)
  endforeach()
  add_library(${target} STATIC ${arg_SOURCES} ${arg_HEADERS})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${staged}>)
  # Its headers need C++20, so whoever includes them gets it too.
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC_LINKS} PRIVATE ${arg_PRIVATE_LINKS}
                                                                    physlaw_warnings)
endfunction()
