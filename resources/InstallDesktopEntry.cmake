# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the desktop entry into the prefix being installed into (cmake --install --prefix, or the
# package's /usr under DESTDIR). It names the executable by its absolute path there, so launchers
# find it off PATH too. Expects QUILLMERE_DESKTOP_TEMPLATE.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/quillmere")
set(QUILLMERE_TRY_EXEC "${exec}")
set(QUILLMERE_EXEC "${exec}")
if(exec MATCHES "[^A-Za-z0-9/._+-]")
  # Quoted for the Exec key: \ " ` $ take a backslash, and the key's string escapes that again.
  string(REPLACE "\\" "\\\\\\\\" quoted "${exec}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" quoted "${quoted}")
  set(QUILLMERE_EXEC "\"${quoted}\"")
  string(REPLACE "\\" "\\\\" QUILLMERE_TRY_EXEC "${exec}")
endif()
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/app.quillmere.Quillmere.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${QUILLMERE_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
