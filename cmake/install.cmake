# Install layout and the Debian package. Included from the top-level
# CMakeLists.txt after the companion commands' folders, so their targets are
# known here, and before tests/, which install nothing.
#
#   bin/                                  vemlox, vemlox-report, vemlox-shard
#   libexec/vemlox/                       vemlox-launcher, which vemlox runs
#   share/man/man1/                       their manual pages, gzipped
#   share/vemlox/                         demo tool, solver wrappers, inputs,
#                                         SMT-LIB benchmarks (smtlib/),
#                                         recipes for one machine and Slurm
#   share/bash-completion/completions/    one file per command name
#   share/doc/vemlox/                     README.md, copyright, changelog.gz,
#                                         docs/ (the guides the README links
#                                         to, their images, the page sources)
#                                         and examples, a link to
#                                         share/vemlox/, so that every
#                                         relative link of the README resolves
include(GNUInstallDirs)

set(VEMLOX_DATADIR ${CMAKE_INSTALL_DATADIR}/vemlox)

# Modes do not depend on the umask of the clone or of the install: 0755 for
# folders and programs, 0644 for the rest.
set(vemlox_dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${vemlox_dir_mode})
set(VEMLOX_COMPLETIONSDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The commands and their manual pages. A companion command whose folder is
# absent from the tree installs neither.
set(vemlox_commands vemlox)
foreach(command vemlox-report vemlox-shard)
  if(TARGET ${command})
    list(APPEND vemlox_commands ${command})
  endif()
endforeach()
# vemlox-check, the checker of answers for vemlox --check.
if(TARGET vemlox-check)
  list(APPEND vemlox_commands vemlox-check)
endif()
install(TARGETS ${vemlox_commands} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The launcher of the runs, which vemlox finds in ../libexec/vemlox.
install(TARGETS vemlox-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vemlox)

# Manual pages go in compressed, as Debian's policy asks and man reads them
# everywhere; -n keeps the time stamp out, so a rebuild gives the same bytes.
find_program(VEMLOX_GZIP gzip)
mark_as_advanced(VEMLOX_GZIP)
set(vemlox_pages)
foreach(command IN LISTS vemlox_commands)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${command}.1)
  if(NOT EXISTS ${page})
    continue()
  endif()
  if(VEMLOX_GZIP)
    set(packed ${PROJECT_BINARY_DIR}/man/${command}.1)
    add_custom_command(OUTPUT ${packed}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${packed}
      COMMAND ${VEMLOX_GZIP} -9 -n -f ${packed}
      DEPENDS ${page} VERBATIM)
    list(APPEND vemlox_pages ${packed}.gz)
  else()
    list(APPEND vemlox_pages ${page})
  endif()
endforeach()
add_custom_target(vemlox_man_pages ALL DEPENDS ${vemlox_pages})
install(FILES ${vemlox_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

foreach(command IN LISTS vemlox_commands)
  # bash-completion loads completions/NAME when NAME is first completed, so
  # every command gets a copy of the one script, which serves all three.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/vemlox.bash
          DESTINATION ${VEMLOX_COMPLETIONSDIR} RENAME ${command})
endforeach()

# Examples: the tools are scripts that users run from here, and so are the
# recipes' scripts.
foreach(tool demo-tool z3-wrapper cvc5-wrapper)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${tool})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/${tool} DESTINATION ${VEMLOX_DATADIR})
  endif()
endforeach()
# The SAT solvers' wrappers and the generated DIMACS set with its answers;
# the script that made it stays in the tree (a python3 script would make the
# package depend on python3).
foreach(tool cadical-wrapper minisat-wrapper)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${tool})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/${tool} DESTINATION ${VEMLOX_DATADIR})
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/dimacs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/dimacs DESTINATION ${VEMLOX_DATADIR}
          PATTERN "*.py" EXCLUDE)
endif()
# The A/B campaign file over the DIMACS set (vemlox-shard plan).
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/campaign)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/campaign DESTINATION ${VEMLOX_DATADIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/inputs DESTINATION ${VEMLOX_DATADIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/smtlib)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/smtlib DESTINATION ${VEMLOX_DATADIR})
endif()
foreach(recipe parallel slurm)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${recipe})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${recipe} DESTINATION ${VEMLOX_DATADIR}
            DIRECTORY_PERMISSIONS ${vemlox_dir_mode}
            PATTERN "*.sh" PERMISSIONS ${vemlox_dir_mode}
            PATTERN "*.sbatch" PERMISSIONS ${vemlox_dir_mode})
  endif()
endforeach()

# ------------------------------------------------------------ documents ---

# The README keeps the links it has in the source tree: docs/... and
# examples/... beside it. docs/ is installed as it is (without the completion
# script, which has its place above); examples is a relative link to the data
# directory, whose layout is that of examples/ in the tree.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.1"
        PATTERN completion EXCLUDE)
file(RELATIVE_PATH vemlox_examples_link ${CMAKE_INSTALL_FULL_DOCDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/vemlox)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
file(CREATE_LINK ${vemlox_examples_link} ${PROJECT_BINARY_DIR}/doc/examples SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/doc/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file and the changelog where Debian's policy wants them:
# changelog.gz in a native package (a version without a Debian revision, as
# here), changelog.Debian.gz once CPACK_DEBIAN_PACKAGE_RELEASE gives one.
set(vemlox_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
install(FILES ${vemlox_debian}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The static launcher is no packaging slip (packaging/debian/lintian-overrides).
install(FILES ${vemlox_debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vemlox)
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  set(vemlox_changelog changelog.Debian)
else()
  set(vemlox_changelog changelog)
endif()
if(VEMLOX_GZIP)
  set(packed ${PROJECT_BINARY_DIR}/doc/${vemlox_changelog})
  add_custom_command(OUTPUT ${packed}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${vemlox_debian}/changelog ${packed}
    COMMAND ${VEMLOX_GZIP} -9 -n -f ${packed}
    DEPENDS ${vemlox_debian}/changelog VERBATIM)
  add_custom_target(vemlox_changelog ALL DEPENDS ${packed}.gz)
  install(FILES ${packed}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${vemlox_debian}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME ${vemlox_changelog})
endif()

# ---------------------------------------------------------- Debian package ---

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemlox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vemlox developers <vemlox@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "benchmark harness: runs a tool over many inputs under a CPU-time limit")
# The summary above is the first line of the package's description, this
# the paragraph below it (CPack indents it as the control file needs).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vemlox runs one command-line tool, usually an SMT or SAT solver, over a
list of input files, one run at a time under a CPU-time limit, and writes
one CSV table: how each run ended, its CPU time, its peak memory, and the
statistics that the tool itself reports. vemlox-report compares result
directories (PAR-2, virtual best, disagreements, plots); vemlox-shard
spreads one benchmark over the cores of one machine or a Slurm job array;
vemlox-check checks a SAT or SMT solver's sat answer against its input by
the model it printed.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vemlox developers <vemlox@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Plots need gnuplot; the Slurm recipe needs Slurm; the wrappers z3 or cvc5.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot-nox, slurm-client, z3, cvc5")
# vemlox-check decompresses xz and bzip2 inputs with these (gzip is essential).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "${CPACK_DEBIAN_PACKAGE_SUGGESTS}, xz-utils, bzip2")
# The package ships binaries without their debugging information.
set(CPACK_STRIP_FILES ON)

find_program(VEMLOX_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VEMLOX_DPKG_SHLIBDEPS)
if(VEMLOX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The programs use the C and C++ runtime alone.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

# `make package_source`: the tree without build directories and git's data.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")

include(CPack)
