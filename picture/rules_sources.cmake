# SPDX-License-Identifier: GPL-3.0-or-later
# The picture rules' sources, compiled alike for picblock, the facts and the page's
# WebAssembly: the format table, each format's header reader and memory model, and what is
# decided from them. Set relative to this file, wherever it is included from.
set(picture_rules_sources)
foreach(name picture_formats rules_memory rules_exif rules_png rules_jpeg rules_gif rules_bmp
    rules_webp rules_tiff rules_heif picture_rules picture_place picture_block_rules)
  list(APPEND picture_rules_sources ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
endforeach()
