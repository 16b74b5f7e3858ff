# Writes the GResource description of a built front end: every file under
# DIST, under the prefix PREFIX. Text files are stored compressed; images that
# are compressed already are stored as they are.
#   cmake -DDIST=<dir> -DXML=<file> -DPREFIX=<path> -P gresource_xml.cmake
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "the front-end build left ${DIST} empty")
endif()
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(f IN LISTS files)
  if(f MATCHES "\\.(png|jpe?g|gif|webp|woff2?)$")
    string(APPEND xml "    <file>${f}</file>\n")
  else()
    string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${XML}" "${xml}")
