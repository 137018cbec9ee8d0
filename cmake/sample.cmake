# sample.exe in the build folder: a target to try korvel on at once
# (tests/make-sample.sh: an AY table to repair, a YM table that is right).
# Made afresh by every build, so that the first run after a build always
# shows a repair and the second says both tables are right.
find_program(KORVEL_BASH bash REQUIRED)
add_custom_target(korvel_sample ALL
  COMMAND ${KORVEL_BASH} ${PROJECT_SOURCE_DIR}/tests/make-sample.sh ${PROJECT_BINARY_DIR}/sample.exe
  BYPRODUCTS ${PROJECT_BINARY_DIR}/sample.exe
  COMMENT "Making sample.exe, a target to try korvel on"
  VERBATIM)
