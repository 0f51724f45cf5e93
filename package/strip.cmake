# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it packs them: the program
# stripped as Debian's own packages are (dh_strip), of its symbols and of
# the compilers' .comment and .note sections.
execute_process(
  COMMAND @CMAKE_STRIP@ --remove-section=.comment --remove-section=.note
          --strip-unneeded ${CPACK_TEMPORARY_INSTALL_DIRECTORY}@CPACK_PACKAGING_INSTALL_PREFIX@/@CMAKE_INSTALL_BINDIR@/@PROJECT_NAME@
  COMMAND_ERROR_IS_FATAL ANY)
