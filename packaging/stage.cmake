# Run by CPack on its staging tree, after the install rules and before the package is
# made: what a Debian package holds beyond `cmake --install`.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

# The changelog's newest entry is the package's version.
file(STRINGS ${CPACK_WENDLOW_PACKAGING_DIR}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^wendlow \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for wendlow")
elseif(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "packaging/changelog: the newest entry is ${CMAKE_MATCH_1}; add one for ${version}")
endif()

# gzip -n: no name or time in the header, so the same files give the same package.
function(gzip_to source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
  file(CHMOD ${target} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_WENDLOW_PACKAGING_DIR}/copyright ${doc}/copyright)
file(CHMOD ${doc}/copyright FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_to(${CPACK_WENDLOW_PACKAGING_DIR}/changelog ${doc}/changelog.Debian.gz)

file(GLOB pages ${root}/${CPACK_WENDLOW_MAN_DIR}/man*/*.[1-9])
foreach(page ${pages})
  gzip_to(${page} ${page}.gz)
  file(REMOVE ${page})
endforeach()

set(overrides ${root}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_WENDLOW_PACKAGING_DIR}/lintian-overrides ${overrides}/${CPACK_PACKAGE_NAME})
file(CHMOD ${overrides}/${CPACK_PACKAGE_NAME} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Stripped as dh_strip does: no debugging symbols, no compiler notes.
function(strip_elf file)
  execute_process(COMMAND ${CPACK_WENDLOW_STRIP} --remove-section=.comment --remove-section=.note ${ARGN} ${file}
    RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "strip ${file}: ${status}")
  endif()
endfunction()
file(GLOB programs LIST_DIRECTORIES false ${root}/${CPACK_WENDLOW_BIN_DIR}/*)
foreach(program ${programs})
  if(NOT IS_SYMLINK ${program})
    strip_elf(${program})
  endif()
endforeach()
# Modules are loaded, never run: not executable, as Debian has shared objects.
file(GLOB modules ${root}/${CPACK_WENDLOW_MODULE_DIR}/*.so)
foreach(module ${modules})
  strip_elf(${module} --strip-unneeded)
  file(CHMOD ${module} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
