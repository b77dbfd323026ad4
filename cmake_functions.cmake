# One static library per folder, made of the folder's *.cpp files; a folder with no
# sources yet gives an interface library so that its users still link.
function(wendlow_folder_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES_GLOB;LINKS" ${ARGN})
  if(NOT ARG_SOURCES_GLOB)
    set(ARG_SOURCES_GLOB *.cpp)
  endif()
  set(globs)
  foreach(g ${ARG_SOURCES_GLOB})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${g})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# One GoogleTest program per test folder, made of the folder's *.cpp files.
function(wendlow_test_program name)
  cmake_parse_arguments(ARG "" "" "LINKS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A module the program loads at run time (platform/module.h): NAME.so, made of the
# objects of the given libraries only, so that what they use of the program's own
# libraries comes from the program (one copy). Built beside the program in the
# installed layout, and installed there.
function(wendlow_program_module name)
  cmake_parse_arguments(ARG "" "" "OBJECTS_OF;LINKS" ${ARGN})
  add_library(${name} MODULE)
  foreach(lib ${ARG_OBJECTS_OF})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app/${WENDLOW_MODULE_DIR})
  install(TARGETS ${name} LIBRARY DESTINATION ${WENDLOW_INSTALL_MODULEDIR})
  # Whatever runs the program finds its modules built.
  add_dependencies(wendlow ${name})
endfunction()
