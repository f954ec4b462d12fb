# SPDX-License-Identifier: MIT
# Shared by the checks of the Windows zip: unpack_zip().
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# unpack_zip(<cpack> <build dir> <work dir> <tree variable>): makes the zips
# from the built tree into <work dir> (emptied first): <name>.zip and
# <name>-debug.zip, each holding one folder, <name>, and nothing beside it.
# Unpacks both into <work dir>/unpacked, as a user would, and checks that
# <name> then holds the DLL and its debug file, the header, both import
# libraries, the module-definition file, the CMake package, the licence and
# the README. Sets <tree variable> to that folder.
function(unpack_zip cpack build_dir work_dir tree_var)
  file(REMOVE_RECURSE ${work_dir})
  file(MAKE_DIRECTORY ${work_dir})
  run(${cpack} -G ZIP --config ${build_dir}/CPackConfig.cmake -B ${work_dir})
  file(GLOB zips RELATIVE ${work_dir} ${work_dir}/*.zip)
  list(SORT zips)
  list(LENGTH zips count)
  if(NOT count EQUAL 2 OR NOT zips MATCHES "^([^;]+)-debug\\.zip;([^;]+)\\.zip$" OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "want <name>.zip and <name>-debug.zip in ${work_dir}, found [${zips}]")
  endif()
  set(name ${CMAKE_MATCH_2})
  set(unpacked ${work_dir}/unpacked)
  foreach(zip IN LISTS zips)
    set(one ${work_dir}/one)
    file(REMOVE_RECURSE ${one})
    file(ARCHIVE_EXTRACT INPUT ${work_dir}/${zip} DESTINATION ${one})
    file(GLOB top RELATIVE ${one} ${one}/*)
    if(NOT top STREQUAL name)
      message(FATAL_ERROR "${zip} holds [${top}] at its top, not the one folder ${name}")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${work_dir}/${zip} DESTINATION ${unpacked})
  endforeach()
  file(REMOVE_RECURSE ${one})
  set(tree ${unpacked}/${name})
  foreach(file bin/lumiqar.dll bin/lumiqar.dll.debug include/lumiqar.h lib/liblumiqar.dll.a lib/lumiqar.lib
               lib/lumiqar.def lib/cmake/lumiqar/lumiqarConfig.cmake LICENSE README.md)
    if(NOT EXISTS ${tree}/${file})
      message(FATAL_ERROR "the zips lack ${name}/${file}")
    endif()
  endforeach()
  set(${tree_var} ${tree} PARENT_SCOPE)
endfunction()

# expect_import_library(<target dir> <want> <not>): the link command of a
# consumer's target (link.txt in CMake's CMakeFiles/<target>.dir, with the
# response files it reads) names lib/<want> of the zip and not lib/<not>.
function(expect_import_library target_dir want not)
  file(GLOB files ${target_dir}/link.txt ${target_dir}/*.rsp)
  set(command)
  foreach(f IN LISTS files)
    file(READ ${f} text)
    string(APPEND command "${text}\n")
  endforeach()
  string(REPLACE "." "\\." want_re ${want})
  string(REPLACE "." "\\." not_re ${not})
  if(NOT command MATCHES "/lib/${want_re}[\" \n]" OR command MATCHES "/lib/${not_re}[\" \n]")
    message(FATAL_ERROR "the consumer is not linked with the zip's lib/${want}:\n${command}")
  endif()
endfunction()
