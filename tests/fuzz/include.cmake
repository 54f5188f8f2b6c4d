# Included at project() by scripts/sanitize and scripts/fuzz when the top-level
# CMakeLists.txt does not add tests/fuzz itself: reads it once the top level is done.
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL include \"${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt\")")
