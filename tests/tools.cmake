# Tests of the host tools and of the committed picture; included from tools/CMakeLists.txt.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(picture_test ${PROJECT_SOURCE_DIR}/tests/picture_test.cpp)
target_link_libraries(picture_test PRIVATE GTest::gtest_main)
target_compile_options(picture_test PRIVATE ${TOOL_WARNINGS})
target_compile_definitions(picture_test PRIVATE
  COMMITTED_PICTURE="${PROJECT_SOURCE_DIR}/splash/picture.bin")
gtest_discover_tests(picture_test)

add_executable(picblock_test ${PROJECT_SOURCE_DIR}/tests/picblock_test.cpp)
target_link_libraries(picblock_test PRIVATE PNG::PNG GTest::gtest_main)
target_compile_options(picblock_test PRIVATE ${TOOL_WARNINGS})
target_compile_definitions(picblock_test PRIVATE PICBLOCK="$<TARGET_FILE:picblock>")
add_dependencies(picblock_test picblock)
gtest_discover_tests(picblock_test)

# The committed picture must be exactly what the generator draws today.
add_test(NAME make_picture.reproduces_committed_picture
  COMMAND sh -c "\"$0\" \"$1\" && cmp \"$1\" \"$2\""
          $<TARGET_FILE:make_picture> ${CMAKE_CURRENT_BINARY_DIR}/picture.bin
          ${PROJECT_SOURCE_DIR}/splash/picture.bin)
