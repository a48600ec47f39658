# physlaw_add_library(<folder> SOURCES <file>... HEADERS <header>...
#                     [NAME <name>] [EXCEPTIONS] [INTERNAL_HEADERS <header>...]
#                     [PLATFORM_SOURCES <name>...]
#                     [PUBLIC_LINKS <target>...] [PRIVATE_LINKS <target>...])
#
# Builds the folder's library `physlaw_<folder>` (or `physlaw_<name>`, for a
# second library of one folder), also known as `physlaw::<folder>` (or
# `physlaw::<name>`), the name a parent project links. Only the listed headers are
# visible to users of the library, as "<folder>/<header>": they are linked
# into a folder of the build tree that is the library's one public include
# folder, and the source tree itself is on nobody's include path. So a file
# that includes a header of a library it does not link (an include pointing
# back up the layers) fails to compile. The INTERNAL_HEADERS are the
# library's own: staged in a second folder that only the library and the
# targets that link `physlaw_<name>_internal` (its tests) see. Each name
# after PLATFORM_SOURCES is a part written once per platform:
# <name>_windows.cpp for Windows, <name>_posix.cpp everywhere else. The
# library is the program's own code, compiled with physlaw_code, unless
# EXCEPTIONS says it is the tests' (which use GoogleTest, and the C++
# library's parts that throw): then it keeps the compiler's defaults.
# physlaw_code: what the program's own code is compiled with, and only it
# (its libraries and the executable; the tests, the benchmarks and the tools
# keep the compiler's defaults): no exceptions. Nothing in it throws, and
# without exception tables and their personality routine it needs no symbol
# of the C++ run-time library, so the dynamic program needs the C library
# alone. Code compiled with exceptions (GoogleTest's tests) may call it, as
# it may call any function that throws nothing.
if(NOT TARGET physlaw_code)
  add_library(physlaw_code INTERFACE)
  target_compile_options(physlaw_code INTERFACE
                         "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-fno-exceptions>")
endif()

function(physlaw_add_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCEPTIONS" "NAME"
                        "SOURCES;HEADERS;INTERNAL_HEADERS;PLATFORM_SOURCES;PUBLIC_LINKS;PRIVATE_LINKS")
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
  set(internal ${PROJECT_BINARY_DIR}/include-internal/${target})
  foreach(kind IN ITEMS HEADERS INTERNAL_HEADERS)
    set(into ${staged})
    if(kind STREQUAL "INTERNAL_HEADERS")
      set(into ${internal})
    endif()
    foreach(header IN LISTS arg_${kind})
      get_filename_component(header_folder ${into}/${folder}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${header_folder})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${into}/${folder}/${header}
           SYMBOLIC COPY_ON_ERROR)
    endforeach()
  endforeach()
  add_library(${target} STATIC ${arg_SOURCES} ${arg_HEADERS} ${arg_INTERNAL_HEADERS})
  add_library(physlaw::${arg_NAME} ALIAS ${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${staged}>)
  # Its headers need C++20, so whoever includes them gets it too.
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(arg_INTERNAL_HEADERS)
    target_include_directories(${target} PRIVATE ${internal})
    add_library(${target}_internal INTERFACE)
    target_include_directories(${target}_internal INTERFACE ${internal})
    target_link_libraries(${target}_internal INTERFACE ${target})
  endif()
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC_LINKS} PRIVATE ${arg_PRIVATE_LINKS}
                                                                    physlaw_warnings)
  if(NOT arg_EXCEPTIONS)
    target_link_libraries(${target} PRIVATE physlaw_code)
  endif()
endfunction()
