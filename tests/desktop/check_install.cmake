# Installs the build into a fresh prefix and checks that every file lands where the desktop and
# the window's Help menu look for it.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DWITH_WINDOW=1] -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/lexaro-cli
  share/applications/com.zenbor.Lexaro.desktop
  share/metainfo/com.zenbor.Lexaro.metainfo.xml
  share/mime/packages/lexaro.xml
  share/icons/hicolor/scalable/apps/lexaro.svg
  share/lexaro/readme.html share/lexaro/readme.txt
  share/lexaro/help.html share/lexaro/help.txt
  share/lexaro/help_german.html share/lexaro/help_german.txt
  share/lexaro/timeline-worked-example.svg)
if(WITH_WINDOW)
  list(APPEND expected bin/lexaro)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(SEND_ERROR "not installed: ${path}")
  endif()
endforeach()

# Each PNG of the icon theme is as large as its folder says (the width and height of a PNG are
# bytes 16 to 23 of the file).
foreach(edge 16 24 32 48 64 128 256)
  set(png ${PREFIX}/share/icons/hicolor/${edge}x${edge}/apps/lexaro.png)
  if(NOT EXISTS ${png})
    message(SEND_ERROR "not installed: ${png}")
    continue()
  endif()
  file(READ ${png} header LIMIT 8 OFFSET 16 HEX)
  math(EXPR expected_edge "${edge}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${expected_edge}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  math(EXPR padding "8 - ${length}")
  string(REPEAT "0" ${padding} zeros)
  set(side "${zeros}${digits}")
  if(NOT header STREQUAL "${side}${side}")
    message(SEND_ERROR "${png}: size ${header}, expected ${edge} x ${edge}")
  endif()
endforeach()
