# Read by cpack: the package's dependencies, from the libraries the built
# programs link (dpkg-shlibdeps). The SDL 1.2 library comes from
# sdl12-compat's shim package, named outright: the alternative dpkg-shlibdeps
# would write first is the classic SDL 1.2 library, whose full screen switches
# the monitor's video mode instead of scaling the game.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/harkwin-shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "Source: harkwin\n\nPackage: harkwin\nArchitecture: any\n")
  execute_process(COMMAND dpkg-shlibdeps -O -xlibsdl1.2debian ${HARKWIN_DEB_PROGRAMS}
                  WORKING_DIRECTORY ${work}
                  OUTPUT_VARIABLE shlibs RESULT_VARIABLE status ERROR_VARIABLE errors
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT shlibs MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" shlibs "${shlibs}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${HARKWIN_DEB_EXTRA_DEPENDS}, ${shlibs}")
endif()
