# The page's picture maker: its scripts, the facts it patches SPLASH.EXE by, and the palette
# code picblock uses, with libimagequant from Debian's source package, and the page's fitting,
# compiled to WebAssembly.
# Included by web/CMakeLists.txt after the `web` target.
find_program(EMCC emcc)
find_program(EMXX em++)
find_program(NODE_FOR_EMCC node)
execute_process(COMMAND dpkg-query -W -f=\${Version} libimagequant-dev
  OUTPUT_VARIABLE imagequant_version RESULT_VARIABLE imagequant_missing)
if(NOT EMCC OR NOT EMXX OR imagequant_missing)
  add_custom_target(web_maker ALL
    COMMAND ${CMAKE_COMMAND} -E echo "web: emscripten or libimagequant-dev is missing: run scripts/deps.sh"
    COMMAND ${CMAKE_COMMAND} -E false)
  add_dependencies(web web_maker)
  return()
endif()

# Fetched at build time into the build tree, the version the host's picblock links.
set(liq_dir ${CMAKE_CURRENT_BINARY_DIR}/libimagequant-${imagequant_version})
set(liq_sources libimagequant pam mediancut blur mempool kmeans nearest)
set(liq_files)
foreach(s ${liq_sources})
  list(APPEND liq_files ${liq_dir}/${s}.c)
endforeach()
add_custom_command(OUTPUT ${liq_files} ${liq_dir}.package/index.html
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch_source.sh libimagequant ${imagequant_version} ${liq_dir}
  COMMENT "Fetching libimagequant ${imagequant_version}'s source package")
# The library's licence asks for its source beside the page that carries it compiled.
add_custom_command(OUTPUT ${WEB_DIR}/libimagequant-source/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WEB_DIR}/libimagequant-source
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${liq_dir}.package ${WEB_DIR}/libimagequant-source
  DEPENDS ${liq_dir}.package/index.html)

# Debian's emscripten runs its JavaScript optimizer with node and Debian's node modules.
set(em_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs EM_NODE_JS=${NODE_FOR_EMCC})
set(wasm_objs)
set(wasm_obj_dir ${CMAKE_CURRENT_BINARY_DIR}/wasm)
file(MAKE_DIRECTORY ${wasm_obj_dir})
# The flags of the library's own Makefile, less the x86 vector code a browser has not.
foreach(s ${liq_sources})
  add_custom_command(OUTPUT ${wasm_obj_dir}/${s}.o
    COMMAND ${em_env} ${EMCC} -O3 -std=c99 -DNDEBUG -fno-math-errno -funroll-loops -w
            -c ${liq_dir}/${s}.c -o ${wasm_obj_dir}/${s}.o
    DEPENDS ${liq_dir}/${s}.c)
  list(APPEND wasm_objs ${wasm_obj_dir}/${s}.o)
endforeach()
set(wasm_includes -I${PROJECT_SOURCE_DIR}/picture -I${PROJECT_SOURCE_DIR}/common
  -I${PROJECT_SOURCE_DIR}/dos -I${PROJECT_SOURCE_DIR}/palette -I${PROJECT_SOURCE_DIR}/splash -I${liq_dir})
foreach(s ${PROJECT_SOURCE_DIR}/picture/picture_quantize.cpp ${PROJECT_SOURCE_DIR}/picture/picture_rules.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/maker_quantizer.cpp ${CMAKE_CURRENT_SOURCE_DIR}/maker_picture.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/maker_resize.cpp)
  get_filename_component(name ${s} NAME_WE)
  add_custom_command(OUTPUT ${wasm_obj_dir}/${name}.o
    COMMAND ${em_env} ${EMXX} -O3 -std=c++17 -fexceptions -Wall -Wextra -Werror ${wasm_includes}
            -c ${s} -o ${wasm_obj_dir}/${name}.o
    DEPENDS ${s} ${liq_files} ${PROJECT_SOURCE_DIR}/picture/picture_quantize.h
            ${PROJECT_SOURCE_DIR}/picture/picture_block.h ${PROJECT_SOURCE_DIR}/picture/picture_levels.h
            ${PROJECT_SOURCE_DIR}/splash/picture.h ${PROJECT_SOURCE_DIR}/dos/pcdefs.h
            ${PROJECT_SOURCE_DIR}/palette/dac_array.h
            ${PROJECT_SOURCE_DIR}/picture/picture_rules.h ${PROJECT_SOURCE_DIR}/common/file_read.h
            ${CMAKE_CURRENT_SOURCE_DIR}/maker_resize.h ${CMAKE_CURRENT_SOURCE_DIR}/maker_quantizer.h)
  list(APPEND wasm_objs ${wasm_obj_dir}/${name}.o)
endforeach()
set(quantizer_exports _maker_rgb,_maker_block,_maker_psnr,_maker_palette,_maker_palette_in,_maker_indexed,_maker_shown,_maker_file,_maker_text_in,_maker_choose_fit,_maker_open,_maker_said,_maker_format,_maker_undecoded,_maker_plan,_maker_plan_width,_maker_plan_height,_maker_place,_maker_figures,_maker_fit_strip_rows,_maker_fit_begin,_maker_fit_rows,_maker_fit_end)
add_custom_command(OUTPUT ${WEB_DIR}/maker_quantizer.mjs ${WEB_DIR}/maker_quantizer.wasm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_DIR}
  COMMAND ${em_env} ${EMXX} -O2 -fexceptions ${wasm_objs} -o ${WEB_DIR}/maker_quantizer.mjs
          -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=makeQuantizer -sENVIRONMENT=worker,node
          -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS=${quantizer_exports}
  DEPENDS ${wasm_objs}
  COMMENT "Linking the page's quantizer (WebAssembly)")

# What only the EXE the build wrote tells; every other fact is the headers', in splash_facts.mjs.
# The MZ parser is the emulated PC's loader's, without the rest of the harness.
add_executable(maker_facts maker_facts.cpp ${PROJECT_SOURCE_DIR}/harness/mz.cpp)
target_include_directories(maker_facts PRIVATE ${PROJECT_SOURCE_DIR}/dos ${PROJECT_SOURCE_DIR}/splash
  ${PROJECT_SOURCE_DIR}/harness)
target_link_libraries(maker_facts PRIVATE common)
add_custom_command(OUTPUT ${WEB_DIR}/maker_facts.mjs
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_DIR}
  COMMAND maker_facts ${SPLASH_EXE} ${WEB_DIR}/maker_facts.mjs
  DEPENDS maker_facts splash_exe ${SPLASH_EXE})

set(maker_files ${WEB_DIR}/maker_quantizer.mjs ${WEB_DIR}/maker_facts.mjs ${WEB_DIR}/SPLASH.EXE
  ${WEB_DIR}/libimagequant-source/index.html)
add_custom_command(OUTPUT ${WEB_DIR}/SPLASH.EXE
  COMMAND ${CMAKE_COMMAND} -E copy ${SPLASH_EXE} ${WEB_DIR}/SPLASH.EXE
  DEPENDS splash_exe ${SPLASH_EXE})
foreach(f maker.js maker_worker.js maker_png.mjs maker_zip.mjs maker.css)
  add_custom_command(OUTPUT ${WEB_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${f} ${WEB_DIR}/${f}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  list(APPEND maker_files ${WEB_DIR}/${f})
endforeach()
add_custom_target(web_maker ALL DEPENDS ${maker_files})
add_dependencies(web web_maker)
