# SPDX-License-Identifier: GPL-3.0-or-later
# The headers' facts for JavaScript, bash and CMake: facts/splash_facts.cpp compiled for
# the host and run at configure time, so the values are the compiler's. Included by the
# top CMakeLists.txt before anything reads SPLASH_* facts.
set(SPLASH_FACTS_DIR ${PROJECT_BINARY_DIR}/facts)
set(splash_facts_headers
  ${PROJECT_SOURCE_DIR}/dos/pcdefs.h ${PROJECT_SOURCE_DIR}/dos/messages.h
  ${PROJECT_SOURCE_DIR}/palette/dac_array.h
  ${PROJECT_SOURCE_DIR}/splash/picture.h
  ${PROJECT_SOURCE_DIR}/simpc/pc.h
  ${PROJECT_SOURCE_DIR}/judge/frame_stream.h ${PROJECT_SOURCE_DIR}/judge/frame.h
  ${PROJECT_SOURCE_DIR}/common/installed_exe.h ${PROJECT_SOURCE_DIR}/picture/picture_rules.h
  ${PROJECT_SOURCE_DIR}/picture/picture_formats.h ${PROJECT_SOURCE_DIR}/picture/picture_header.h
  ${CMAKE_CURRENT_LIST_DIR}/splash_facts.cpp)
# The format table's lists are the rules' own code, compiled in.
include(${PROJECT_SOURCE_DIR}/picture/rules_sources.cmake)
list(APPEND splash_facts_headers ${picture_rules_sources})
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${splash_facts_headers})
file(MAKE_DIRECTORY ${SPLASH_FACTS_DIR})
try_run(splash_facts_run splash_facts_built ${SPLASH_FACTS_DIR}/build
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_facts.cpp ${picture_rules_sources}
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/dos;${PROJECT_SOURCE_DIR}/palette;${PROJECT_SOURCE_DIR}/splash;${PROJECT_SOURCE_DIR}/simpc;${PROJECT_SOURCE_DIR}/judge;${PROJECT_SOURCE_DIR}/picture;${PROJECT_SOURCE_DIR}/common"
  CXX_STANDARD 17
  COMPILE_OUTPUT_VARIABLE splash_facts_compile
  RUN_OUTPUT_VARIABLE splash_facts_output
  ARGS "\"${SPLASH_FACTS_DIR}\"")
if(NOT splash_facts_built)
  message(FATAL_ERROR "facts/splash_facts.cpp does not build:\n${splash_facts_compile}")
endif()
if(NOT splash_facts_run EQUAL 0)
  message(FATAL_ERROR "splash_facts: ${splash_facts_output}")
endif()
include(${SPLASH_FACTS_DIR}/splash_facts.cmake)
