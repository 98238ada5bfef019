# SPDX-License-Identifier: GPL-3.0-or-later
# The README says the formats as the format table lists them: every sentence naming them
# holds the table's list, as the facts write it.
#   cmake -DFACTS=.../splash_facts.cmake -DREADME=.../README.md -P readme_formats.cmake
include(${FACTS})
file(READ ${README} readme)
string(REGEX REPLACE "[ \t\r\n]+" " " readme "${readme}")
string(REPLACE " or " " and " browser_and "${SPLASH_BROWSER_FORMATS}")
foreach(sentence
    "Any photograph or artwork in ${SPLASH_TAKEN_FORMATS} ("
    "save it as a ${SPLASH_TAKEN_FORMATS} picture"
    "It takes what the browser decodes: in Chromium ${browser_and}.")
  string(FIND "${readme}" "${sentence}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not say \"${sentence}\": the format table's list has changed")
  endif()
endforeach()
