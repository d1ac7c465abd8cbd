# What `cmake --install` puts where, and the Debian package that CPack makes
# of the same files (`cpack -G DEB` in the build folder).
#
# The layout under the prefix is fixed, because the program finds its own
# files relative to itself (bin/../lib/wreck, bin/../share/wreck):
#
#   bin/wreck                            the program
#   lib/wreck/pxwabout.so                the maker's About library
#   share/wreck/control.hlp              the help file a Windows directory lacks
#   share/man/man1/wreck.1.gz            the manual page
#   share/doc/wreck/                     README.md, CONTRIBUTING.md and docs/, links intact
#   share/xscreensaver/config/wreck.xml  XScreenSaver's settings panel
#   libexec/xscreensaver/wreck           a link to bin/wreck, where XScreenSaver
#                                        and xsecurelock look for display modes
#
# The two XScreenSaver folders belong to XScreenSaver, which looks only where
# it was built to look (Debian's: /usr/share/xscreensaver/config and
# /usr/libexec/xscreensaver). Under the Debian package's prefix, /usr, the
# defaults are those; an install elsewhere that should show in XScreenSaver's
# settings names them, relative to the prefix or absolute.

set(WRECK_XSCREENSAVER_CONFIG_DIR "share/xscreensaver/config" CACHE STRING
    "Where XScreenSaver reads the settings files of its display modes (relative to the prefix, or absolute)")
set(WRECK_XSCREENSAVER_HACK_DIR "libexec/xscreensaver" CACHE STRING
    "Where XScreenSaver looks for its display modes (relative to the prefix, or absolute)")
set(WRECK_PACKAGE_CONTACT "WRECK developers <wreck@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")

install(TARGETS wreck RUNTIME DESTINATION bin)
install(TARGETS pxwabout LIBRARY DESTINATION lib/wreck)
install(FILES ${CMAKE_SOURCE_DIR}/win16/windir/control.hlp DESTINATION share/wreck)
install(FILES ${CMAKE_SOURCE_DIR}/wreck.xml DESTINATION ${WRECK_XSCREENSAVER_CONFIG_DIR})

# The manual page, with the project's version, compressed as Debian ships
# them (-n: no name or time inside, so the same page makes the same file).
find_program(WRECK_GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/docs/wreck.1.in ${CMAKE_BINARY_DIR}/docs/wreck.1 @ONLY)
set(_manual ${CMAKE_BINARY_DIR}/docs/wreck.1.gz)
add_custom_command(OUTPUT ${_manual}
  COMMAND ${WRECK_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/docs/wreck.1 > ${_manual}
  DEPENDS ${CMAKE_BINARY_DIR}/docs/wreck.1
  COMMENT "Compressing the manual page")
add_custom_target(wreck_manual ALL DEPENDS ${_manual})
install(FILES ${_manual} DESTINATION share/man/man1)

# The README with the folder of pictures and pages it links to, so that its
# links work where it is installed too. The manual page has its own place.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CONTRIBUTING.md DESTINATION share/doc/wreck)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION share/doc/wreck
        PATTERN "wreck.1.in" EXCLUDE)

# XScreenSaver runs a display mode by its name from its own folder (and
# xsecurelock's saver_xscreensaver only from there): a link to the program,
# relative when both lie under the prefix, so that a staged install (DESTDIR,
# CPack) stays right once unpacked.
if(IS_ABSOLUTE "${WRECK_XSCREENSAVER_HACK_DIR}")
  set(_link_target "\${CMAKE_INSTALL_PREFIX}/bin/wreck")
  set(_hack_dir "${WRECK_XSCREENSAVER_HACK_DIR}")
else()
  file(RELATIVE_PATH _link_target "/prefix/${WRECK_XSCREENSAVER_HACK_DIR}" "/prefix/bin/wreck")
  set(_hack_dir "\${CMAKE_INSTALL_PREFIX}/${WRECK_XSCREENSAVER_HACK_DIR}")
endif()
install(CODE "
  set(_dir \"\$ENV{DESTDIR}${_hack_dir}\")
  file(MAKE_DIRECTORY \"\${_dir}\")
  message(STATUS \"Installing: \${_dir}/wreck -> ${_link_target}\")
  file(CREATE_LINK \"${_link_target}\" \"\${_dir}/wreck\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_dir}/wreck\")
")

# The Debian package: its name and version are the project's, its
# dependencies those of the shared libraries the program links
# (dpkg-shlibdeps, Debian package dpkg-dev).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${WRECK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "the WHOA! screen saver of Windows 3.1, whole, on X11 and Wayland")
set(CPACK_PACKAGE_DESCRIPTION
    "Your computer falls apart in front of you: blocks of noise, torn copies of the
screen, scattered pixels, runs of random characters, and now and then a fake
error box. WHOA!, a Windows 3.1 screen saver, runs on its own re-creation of
the Windows 3.1 KERNEL, USER and GDI, on an X11 display, on a Wayland
compositor with the layer shell (sway and the other wlroots compositors), or
on a headless machine that records what the screen showed. It is a screen
saver and lock of its own, and a display mode for XScreenSaver and
xsecurelock.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, xss-lock, xsecurelock, swayidle")
include(CPack)
