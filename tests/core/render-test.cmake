# Drives lumivane-render from outside: cmake -DRENDER=... -DDATA=... -DWORK=... -P render-test.cmake
# The streamed output must equal the plain path's (--plain: full decode, then resample)
# byte for byte; failures exit 1 with the message a frame's box would show.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
function(render expected_code expected_out expected_err)
  execute_process(COMMAND ${RENDER} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(STRIP "${out}" out)
  string(STRIP "${err}" err)
  if(NOT code STREQUAL expected_code OR NOT out STREQUAL expected_out OR NOT err STREQUAL expected_err)
    message(SEND_ERROR "lumivane-render ${ARGN}\n  exit ${code}, stdout '${out}', stderr '${err}'\n"
      "  expected exit ${expected_code}, stdout '${expected_out}', stderr '${expected_err}'")
  endif()
endfunction()

function(same_files a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${a} and ${b} differ")
  endif()
endfunction()

# picture, side, expected "W H X Y"
foreach(case "baseline.jpg;240;240 155 0 42" "progressive.jpg;1040;1040 673 0 183"
    "grayscale.jpg;160;160 104 0 28" "ycck.jpg;240;240 155 0 42" "im-rle8.bmp;320;320 207 0 56"
    "im-core-4bit.bmp;23;23 15 0 4" "exif-turned-6.jpg;240;180 240 30 0")
  list(GET case 0 picture)
  list(GET case 1 side)
  list(GET case 2 expected)
  render(0 "${expected}" "" ${DATA}/${picture} ${side} ${WORK}/${picture}.bmp)
  render(0 "${expected}" "" --plain ${DATA}/${picture} ${side} ${WORK}/${picture}-plain.bmp)
  same_files(${WORK}/${picture}.bmp ${WORK}/${picture}-plain.bmp)
  # Read back and resampled to its own size, the written file comes out unchanged.
  string(REPLACE " " ";" size "${expected}")
  list(GET size 0 width)
  list(GET size 1 height)
  render(0 "${width} ${height}" "" --zoom ${WORK}/${picture}.bmp ${width} ${height} ${WORK}/${picture}-again.bmp)
  same_files(${WORK}/${picture}.bmp ${WORK}/${picture}-again.bmp)
endforeach()

render(0 "31 7" "" --zoom ${DATA}/baseline.jpg 31 7 ${WORK}/zoom.bmp)
render(0 "31 7" "" --plain --zoom ${DATA}/baseline.jpg 31 7 ${WORK}/zoom-plain.bmp)
same_files(${WORK}/zoom.bmp ${WORK}/zoom-plain.bmp)

render(1 "" "JPEG エラー #52." ${DATA}/text.jpg 240 ${WORK}/x.bmp)
render(1 "" "JPEG エラー #41." ${DATA}/empty.jpg 240 ${WORK}/x.bmp)
render(1 "" "0 による浮動小数点除算." ${DATA}/empty.bmp 240 ${WORK}/x.bmp)
render(1 "" "lumivane-render: no such file: ${DATA}/missing.jpg" ${DATA}/missing.jpg 240 ${WORK}/x.bmp)
# A picture named like a Windows device is not there, on every system (on Windows the
# name opens the device), and neither is a device by its own path.
file(COPY_FILE ${DATA}/baseline.jpg ${WORK}/com1.jpg)
file(COPY_FILE ${DATA}/baseline.jpg ${WORK}/Nul.tar.jpg)
foreach(picture ${WORK}/com1.jpg ${WORK}/Nul.tar.jpg /dev/zero)
  render(1 "" "lumivane-render: no such file: ${picture}" ${picture} 240 ${WORK}/x.bmp)
endforeach()
render(1 "" "lumivane-render: not a .jpg or .bmp file: ${DATA}/grayscale.pgm" ${DATA}/grayscale.pgm 240
  ${WORK}/x.bmp)
execute_process(COMMAND ${RENDER} ${DATA}/baseline.jpg RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET)
if(NOT code EQUAL 2)
  message(SEND_ERROR "a missing argument exits ${code}, not 2")
endif()
