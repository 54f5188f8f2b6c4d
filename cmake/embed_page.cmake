# Joins the page's markup, style sheet and script files into one document and
# writes it both as page.html and as a C++ constant.
# Inputs: PAGE_DIR, OUT_HTML, OUT_CPP. The script files and their order come
# from PAGE_DIR/scripts.txt (one name a line; blank lines and # comments skipped).
# The program's icon (PAGE_DIR/icon.svg) goes in as a data: link, so the app
# window and its taskbar button show it without a request of their own.
file(READ ${PAGE_DIR}/index.html html)
file(READ ${PAGE_DIR}/style.css css)
file(STRINGS ${PAGE_DIR}/scripts.txt js_files REGEX "^[^#]")

set(js "")
foreach(name IN LISTS js_files)
  string(STRIP "${name}" name)
  if(name STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS ${PAGE_DIR}/js/${name})
    message(FATAL_ERROR "page/scripts.txt lists ${name}, which is not in page/js")
  endif()
  file(READ ${PAGE_DIR}/js/${name} part)
  string(APPEND js "// ${name}\n${part}\n")
endforeach()

file(READ ${PAGE_DIR}/icon.svg icon)
string(REGEX REPLACE "[\r\n]+ *" " " icon "${icon}")
string(STRIP "${icon}" icon)
foreach(pair "%;%25" "\";'" "#;%23" "<;%3C" ">;%3E")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" icon "${icon}")
endforeach()
string(REPLACE "<!--@ICON@-->" "<link rel=\"icon\" href=\"data:image/svg+xml,${icon}\">" html "${html}")
string(REPLACE "<!--@STYLE@-->" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<!--@SCRIPT@-->" "<script>\n(function () {\n\"use strict\";\n${js}})();\n</script>" html "${html}")

string(FIND "${html}" ")TSPAGE\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the page text contains the embedding delimiter )TSPAGE\"")
endif()

file(WRITE ${OUT_HTML} "${html}")
file(WRITE ${OUT_CPP} "// Generated from page/ by cmake/embed_page.cmake. Do not edit.\n#include \"page.h\"\n\nconst std::string_view pageText = R\"TSPAGE(${html})TSPAGE\";\n")
