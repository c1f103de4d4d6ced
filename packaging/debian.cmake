# The Debian package, made by `cpack -G DEB` in the build tree: both programs, their manual pages,
# and what Debian asks of every package beside them: the copyright file in the machine-readable
# format, the changelog of the packaging, and for static programs the lintian override that says
# why they are static. Static programs depend on no other package; a dynamic build has its
# dependencies computed. Sets DEBIAN_PACKAGE to whether the package can be made.

set(PACKAGE_NAME kovra-quorl)
set(PACKAGE_UPSTREAM_VERSION ${PROJECT_VERSION})
set(PACKAGE_DEBIAN_REVISION 1)
set(PACKAGE_DEBIAN_VERSION ${PACKAGE_UPSTREAM_VERSION}-${PACKAGE_DEBIAN_REVISION})
set(package_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})

# Who answers for the package. A Debian packager names themselves in DEBFULLNAME and DEBEMAIL, as
# for dch; without them it is the author of the commit the package is built from (read even from a
# clone that another user owns, which git would otherwise refuse).
function(default_package_maintainer result)
  set(maintainer "")
  if(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -c safe.directory=* -C ${PROJECT_SOURCE_DIR} log -1
                              "--format=%an <%ae>"
                      OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0)
        set(maintainer "")
      endif()
    endif()
  endif()
  set(${result} "${maintainer}" PARENT_SCOPE)
endfunction()

# The option PACKAGE_MAINTAINER (cmake/options.cmake) names someone else.
if(PACKAGE_MAINTAINER STREQUAL "")
  default_package_maintainer(maintainer)
  set(PACKAGE_MAINTAINER "${maintainer}")
endif()

if(PACKAGE_MAINTAINER STREQUAL "" OR NOT GZIP_PROGRAM)
  message(STATUS "no maintainer known (set -DPACKAGE_MAINTAINER=\"Name <address>\") or no gzip: "
                 "the Debian package is left out")
  set(DEBIAN_PACKAGE OFF)
  return()
endif()
set(DEBIAN_PACKAGE ON)

# The copyright file, in the machine-readable format, from LICENSE: its copyright line and its
# text, whose paragraphs the format separates with " .". Debian calls the MIT licence "Expat".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(PACKAGE_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 licence_terms)
string(STRIP "${licence_terms}" licence_terms)
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
set(copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
file(WRITE ${copyright}
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PACKAGE_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${PACKAGE_COPYRIGHT}\n"
     "License: Expat\n"
     " ${licence_terms}\n")
install(FILES ${copyright} DESTINATION ${package_doc_dir})

# The changelog, compressed as Debian ships it (-n: the same bytes from build to build).
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in
               ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian @ONLY)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian
                           > ${changelog}
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian VERBATIM)
add_custom_target(changelog_compressed DEPENDS ${changelog})
add_dependencies(installed_documents changelog_compressed)
install(FILES ${changelog} DESTINATION ${package_doc_dir})

# lintian's overrides, each with its reason; the static programs' only for a static build. They
# belong to the package alone: a plain `cmake --install` leaves them out, the package takes every
# component in one.
file(READ ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides overrides)
if(PROGRAMS_ARE_STATIC)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides-static static_overrides)
  string(APPEND overrides "${static_overrides}")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides "${overrides}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PACKAGE_NAME}
        COMPONENT debian_package EXCLUDE_FROM_ALL)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian_package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PACKAGE_UPSTREAM_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PACKAGE_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
# Debian shows the extended description as it stands: its lines stay within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "largest truncated cone volume (kovra) and grid region count (quorl)
kovra reads the slant length of a truncated cone and the diameter of one base
from kovra.in and writes the largest volume the cone can have to kovra.out.
quorl reads a grid of 0s and 1s from quorl.in, streaming it row by row, and
writes the number of edge-connected regions of 1s and the size of the largest
to quorl.out.")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
if(NOT PROGRAMS_ARE_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
