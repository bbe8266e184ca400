# Lays out the texts of the Windows zip in OUT: its own README.txt, the
# licence, the documents as .txt files with their pictures, and the
# examples. Every text gets CR LF ends: older Notepads show a text with LF
# ends as one long line. The documents' links name the files beside them.
#
#   cmake -DSOURCE=SOURCE_TREE -DOUT=FOLDER -P zip-tree.cmake
#
# The Windows build runs it at configure time; tests/packaging runs it on
# Linux and checks what it laid out.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DSOURCE=SOURCE_TREE -DOUT=FOLDER -P zip-tree.cmake")
endif()
# The documents a Windows user needs; the others are about building and
# testing tarnel, which the zip is not for.
set(zip_docs options formats batch hardware)

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/docs" "${OUT}/examples")

function(zip_text from to)
  file(READ "${SOURCE}/${from}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  foreach(doc IN LISTS zip_docs)
    string(REPLACE "${doc}.md" "${doc}.txt" content "${content}")
  endforeach()
  string(REPLACE "](../README.md)" "](../README.txt)" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${OUT}/${to}" "${content}")
endfunction()

zip_text(packaging/windows/README.txt README.txt)
zip_text(LICENSE LICENSE.txt)
foreach(doc IN LISTS zip_docs)
  zip_text(docs/${doc}.md docs/${doc}.txt)
endforeach()
file(GLOB pictures "${SOURCE}/docs/*.png")
file(COPY ${pictures} DESTINATION "${OUT}/docs")
file(GLOB examples RELATIVE "${SOURCE}/examples" "${SOURCE}/examples/*")
foreach(example IN LISTS examples)
  if(example MATCHES "[.]bin$")
    file(COPY "${SOURCE}/examples/${example}" DESTINATION "${OUT}/examples")
  else()
    zip_text(examples/${example} examples/${example})
  endif()
endforeach()
