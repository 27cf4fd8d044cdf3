# The installed layout: the program folder (PELORIN_PROGRAM_FOLDER under the install prefix)
# holds the desktop program, the door and the seal command line side by side, the witness
# client in a folder of its own named after it, the desktop library's pictures under assets/, the
# window's page under web/ with the window's object beside the program where it is built,
# the shipped one_witness.json when the build has one, and, written last over exactly the files
# installed into it, the list of the app's own files, pelorin-files.json. The build folder's
# marker of a run from source is never installed.
set(PELORIN_PROGRAM_FOLDER "lib/pelorin" CACHE STRING "The program folder, under the install prefix")

install(TARGETS pelorin pelorin-seal-mcp seal RUNTIME DESTINATION ${PELORIN_PROGRAM_FOLDER})
if(TARGET pelorin-witness)
  install(TARGETS pelorin-witness RUNTIME DESTINATION ${PELORIN_PROGRAM_FOLDER}/pelorin-witness)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/desktop/pelorin_desktop/assets/ DESTINATION ${PELORIN_PROGRAM_FOLDER}/assets)
# The window: its page under web/ and, where it is built, its object beside the program.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/desktop/pelorin_desktop/web/ DESTINATION ${PELORIN_PROGRAM_FOLDER}/web)
if(TARGET pelorin-window)
  install(TARGETS pelorin-window LIBRARY DESTINATION ${PELORIN_PROGRAM_FOLDER})
endif()
if(EXISTS ${CMAKE_BINARY_DIR}/bin/one_witness.json)
  install(FILES ${CMAKE_BINARY_DIR}/bin/one_witness.json DESTINATION ${PELORIN_PROGRAM_FOLDER})
endif()

# The list, over the files the rules above installed into the program folder (the install's own
# record of them, so a file added to the rules is listed without a second list to keep).
install(CODE "set(pelorin_program_folder \"${PELORIN_PROGRAM_FOLDER}\")")
install(
  CODE [[
  set(pelorin_folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${pelorin_program_folder}")
  cmake_path(NORMAL_PATH pelorin_folder)
  set(pelorin_paths)
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    cmake_path(IS_PREFIX pelorin_folder "${installed}" NORMALIZE inside)
    if(inside)
      file(RELATIVE_PATH relative "${pelorin_folder}" "${installed}")
      list(APPEND pelorin_paths "${relative}")
    endif()
  endforeach()
  execute_process(COMMAND "$<TARGET_FILE:pelorin-install-list>" "${pelorin_folder}" ${pelorin_paths}
                  RESULT_VARIABLE pelorin_listed)
  if(NOT pelorin_listed EQUAL 0)
    message(FATAL_ERROR "the list of the app's own files could not be written into ${pelorin_folder}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pelorin_folder}/pelorin-files.json")
]])
