# SPDX-License-Identifier: GPL-3.0-or-later
# The page's picture maker: its scripts, the SPLASH.EXE it patches, and its core in
# WebAssembly (web/wasm/, with libimagequant, libpng, zlib and libjpeg from Debian's source
# packages).
# Included by web/CMakeLists.txt; appends the maker's files to web_files.
set(SPLASH_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
  CACHE FILEPATH "emscripten's CMake toolchain file, Debian's by default")
execute_process(COMMAND dpkg-query -W -f=\${Version} libimagequant-dev
  OUTPUT_VARIABLE imagequant_version RESULT_VARIABLE imagequant_missing)
if(NOT EXISTS "${SPLASH_EMSCRIPTEN_TOOLCHAIN}" OR imagequant_missing)
  message(FATAL_ERROR "The page's picture maker needs emscripten and libimagequant-dev: "
    "run scripts/deps.sh, or configure with -DSPLASH_WEB=OFF to build without the page")
endif()

# Fetched at build time into the build tree, the version the host's picblock links.
set(liq_dir ${CMAKE_CURRENT_BINARY_DIR}/libimagequant-${imagequant_version})
add_custom_command(OUTPUT ${liq_dir}/libimagequant.c ${liq_dir}.package/index.html
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch_source.sh libimagequant ${imagequant_version} ${liq_dir}
  COMMENT "Fetching libimagequant ${imagequant_version}'s source package")
add_custom_target(libimagequant_source DEPENDS ${liq_dir}/libimagequant.c)

# libpng, zlib and libjpeg, the versions picblock links (or, where the archive no longer holds
# that version, its newest), so that the core reads a screen PNG and judges a JPEG's data with
# picblock's own code.
foreach(dev libpng-dev zlib1g-dev libjpeg62-turbo-dev)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${dev} OUTPUT_VARIABLE version)
  set(dir_${dev} ${CMAKE_CURRENT_BINARY_DIR}/${dev}-source)
  add_custom_command(OUTPUT ${dir_${dev}}/.unpacked ${dir_${dev}}.package/index.html
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch_source.sh ${dev} ${version} ${dir_${dev}}
    COMMENT "Fetching ${dev} ${version}'s source package")
  list(APPEND sources_fetched ${dir_${dev}}/.unpacked)
  add_custom_command(OUTPUT ${WEB_DIR}/${dev}-source/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${WEB_DIR}/${dev}-source
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir_${dev}}.package ${WEB_DIR}/${dev}-source
    DEPENDS ${dir_${dev}}.package/index.html)
  list(APPEND web_files ${WEB_DIR}/${dev}-source/index.html)
endforeach()
add_custom_target(maker_sources DEPENDS ${liq_dir}/libimagequant.c ${sources_fetched})
# The library's licence asks for its source beside the page that carries it compiled.
add_custom_command(OUTPUT ${WEB_DIR}/libimagequant-source/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WEB_DIR}/libimagequant-source
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${liq_dir}.package ${WEB_DIR}/libimagequant-source
  DEPENDS ${liq_dir}.package/index.html)
list(APPEND web_files ${WEB_DIR}/libimagequant-source/index.html)

# Built on every build of the page; its own build then recompiles only what changed.
include(ExternalProject)
ExternalProject_Add(maker_wasm
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/wasm
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/wasm
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${SPLASH_EMSCRIPTEN_TOOLCHAIN} -DSPLASH_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DLIQ_DIR=${liq_dir} -DPNG_DIR=${dir_libpng-dev} -DZLIB_DIR=${dir_zlib1g-dev}
             -DJPEG_DIR=${dir_libjpeg62-turbo-dev} -DWEB_DIR=${WEB_DIR}
             -DNODE_EXECUTABLE=${NODE_EXECUTABLE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${WEB_DIR}/maker_core.mjs ${WEB_DIR}/maker_core.wasm
  DEPENDS maker_sources)
list(APPEND web_files ${WEB_DIR}/maker_core.mjs ${WEB_DIR}/maker_core.wasm)

web_copy(web_files ${SPLASH_EXE} maker_load.js maker.js maker_worker.js maker_zip.mjs later_download.mjs)
