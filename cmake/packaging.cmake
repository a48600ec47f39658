# Install rules and packages.
#
# `cmake --install <build> --prefix <folder>` installs, on Linux:
#   bin/physlaw, share/man/man1/physlaw.1,
#   share/doc/physlaw/README.md (the users' README, doc/USERS.md) and
#   share/doc/physlaw/LICENSE (unless PHYSLAW_INSTALL_LICENSE is OFF);
# with PHYSLAW_DEBIAN_LAYOUT (the package-linux preset) the manual page is
# physlaw.1.gz, share/doc/physlaw holds README.md, copyright (the licence in
# Debian's machine-readable form, in place of LICENSE) and changelog.gz, and
# share/lintian/overrides/physlaw names the one lintian tag expected.
# For Windows, at the top of <folder>: physlaw.exe, README.txt (for users:
# how to run it in a console window) and LICENSE.txt, both with CR LF line
# breaks. CPack then makes one package from the same rules: a .deb for
# Linux, a .zip for Windows (tools/package.sh builds and checks either).

option(PHYSLAW_INSTALL "Generate the install rules and the package set-up" ${PROJECT_IS_TOP_LEVEL})
if(NOT PHYSLAW_INSTALL)
  return()
endif()
option(PHYSLAW_DEBIAN_LAYOUT
       "Install as a Debian package wants it: compressed manual page and changelog, copyright file"
       OFF)

# A distribution whose own copyright file holds the licence turns this off,
# so that the documents folder has no second copy of it.
option(PHYSLAW_INSTALL_LICENSE "Install LICENSE with the documents (share/doc/physlaw)" ON)

include(GNUInstallDirs)
# The documents are physlaw's, wherever it is built: GNUInstallDirs names
# CMAKE_INSTALL_DOCDIR after the first project that included it, which is
# the parent's inside another project.
set(PHYSLAW_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/physlaw
    CACHE PATH "Where the documents are installed, under the prefix")

# Debian's usual variables name the person building the package, who is the
# package's maintainer; without them the packages name the project's
# authors. Upstream is always the project's authors (packaging/copyright and
# packaging/changelog name them), whoever builds.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(physlaw_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(physlaw_default_maintainer "The physlaw authors <physlaw@users.noreply.github.com>")
endif()
set(PHYSLAW_PACKAGE_MAINTAINER "${physlaw_default_maintainer}"
    CACHE STRING "The maintainer named in the packages: \"Name <address>\"")

set(physlaw_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(physlaw_generated ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  install(TARGETS physlaw RUNTIME DESTINATION .)
  # Text files for Windows users: CR LF line breaks, .txt names that open in
  # Notepad.
  configure_file(${PROJECT_SOURCE_DIR}/doc/README.txt ${physlaw_generated}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${physlaw_generated}/LICENSE.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${physlaw_generated}/README.txt ${physlaw_generated}/LICENSE.txt DESTINATION .)
else()
  install(TARGETS physlaw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The users' README (the repository's README.md is for those who build).
  install(FILES ${PROJECT_SOURCE_DIR}/doc/USERS.md DESTINATION ${PHYSLAW_INSTALL_DOCDIR}
          RENAME README.md)
  if(PHYSLAW_DEBIAN_LAYOUT)
    # The compressed files are made with gzip -n: no name and no time stamp
    # inside, so the same sources give the same bytes.
    find_program(PHYSLAW_GZIP gzip REQUIRED)
    configure_file(${physlaw_packaging}/changelog ${physlaw_generated}/changelog @ONLY)
    configure_file(${physlaw_packaging}/copyright ${physlaw_generated}/copyright @ONLY)
    add_custom_command(
      OUTPUT ${physlaw_generated}/physlaw.1.gz ${physlaw_generated}/changelog.gz
      COMMAND ${PHYSLAW_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/doc/physlaw.1 >
              ${physlaw_generated}/physlaw.1.gz
      COMMAND ${PHYSLAW_GZIP} -9 -n -c ${physlaw_generated}/changelog >
              ${physlaw_generated}/changelog.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/physlaw.1 ${physlaw_generated}/changelog
      VERBATIM)
    add_custom_target(physlaw_debian_files ALL
                      DEPENDS ${physlaw_generated}/physlaw.1.gz ${physlaw_generated}/changelog.gz)
    install(FILES ${physlaw_generated}/physlaw.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${physlaw_generated}/copyright ${physlaw_generated}/changelog.gz
            DESTINATION ${PHYSLAW_INSTALL_DOCDIR})
    # The one lintian tag that is expected, with the reason.
    install(FILES ${physlaw_packaging}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME physlaw)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/doc/physlaw.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(PHYSLAW_INSTALL_LICENSE)
      install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${PHYSLAW_INSTALL_DOCDIR})
    endif()
  endif()
endif()

# A stripped program loses its symbols and debug information; a Debian
# program also loses the .comment section (the compilers' version strings),
# as Debian's own packaging tools do it.
if(PHYSLAW_DEBIAN_LAYOUT AND CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/physlaw\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# Packages only for the project itself, not when it is built inside another.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME physlaw)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The physlaw authors")
set(CPACK_PACKAGE_CONTACT "${PHYSLAW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console program that fills, edits and files records of physical laws")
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
# Every file in the packages gets the time of SOURCE_DATE_EPOCH (the last
# commit's, as tools/package.sh sets it), so that the packages of one commit
# are byte-identical.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_times.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # The archive holds physlaw.exe, README.txt and LICENSE.txt at its top, as
  # Windows users expect: Explorer's "Extract All" puts them in a folder
  # named after the archive.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PHYSLAW_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The folders of the package belong to root, with the usual permissions.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # A dynamically linked program gets its library dependencies computed by
  # dpkg-shlibdeps; a static one depends on nothing.
  if(NOT PHYSLAW_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
# The source release is tools/release.sh's tarball of a commit. CPack's
# source package would copy the source folder as it lies, build folders and
# all, so it is not offered: without its configuration file there is no
# package_source target.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
