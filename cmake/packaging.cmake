# Install rules and packages.
#
# `cmake --install <build> --prefix <folder>` puts the program in <folder>/bin
# (physlaw, or physlaw.exe for Windows) and README.md beside it: in
# share/doc/physlaw on Linux, at the top on Windows. CPack then makes one
# package from the same rules: a .deb for Linux, a .zip for Windows
# (tools/package.sh builds either).

include(GNUInstallDirs)

install(TARGETS physlaw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Packages only for the project itself, not when it is built inside another.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(PHYSLAW_PACKAGE_MAINTAINER "physlaw maintainers <maintainers@physlaw.invalid>"
    CACHE STRING "The maintainer named in the packages: \"Name <address>\"")

set(CPACK_PACKAGE_NAME physlaw)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "physlaw maintainers")
set(CPACK_PACKAGE_CONTACT "${PHYSLAW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Console program that fills, edits and files records of physical laws")
# The long description of the .deb, in lines of at most 79 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "physlaw is a small interactive console program around one record, PhysLaw:\n"
       "a text, three integers, a symbol and two real numbers. It fills a record\n"
       "with pseudo-random values and prints it, lets you type every field and\n"
       "prints it again, then writes fifteen records to data.txt in the current\n"
       "folder (CR LF line breaks), asks for a record number, reads that record\n"
       "back from the file and prints it.")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # The archive unpacks into one folder, physlaw-<version>-windows-x86_64,
  # holding bin/physlaw.exe and README.md.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PHYSLAW_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The program is linked statically by default and then depends on nothing;
  # a dynamically linked build gets its library dependencies computed.
  if(NOT PHYSLAW_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
