# SPDX-License-Identifier: MIT
# Shared by the checks of the Windows zip: unpack_zip().
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# unpack_zip(<cpack> <build dir> <work dir> <tree variable>): makes the zip
# from the built tree into <work dir> (emptied first), unpacks it into
# <work dir>/unpacked, and checks that it holds the DLL, the header, both
# import libraries and the module-definition file.
function(unpack_zip cpack build_dir work_dir tree_var)
  file(REMOVE_RECURSE ${work_dir})
  file(MAKE_DIRECTORY ${work_dir})
  run(${cpack} -G ZIP --config ${build_dir}/CPackConfig.cmake -B ${work_dir})
  file(GLOB zips ${work_dir}/*.zip)
  list(LENGTH zips count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "want one zip in ${work_dir}, found [${zips}]")
  endif()
  set(tree ${work_dir}/unpacked)
  file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${tree})
  foreach(file bin/lumiqar.dll include/lumiqar.h lib/liblumiqar.dll.a lib/lumiqar.lib lib/lumiqar.def)
    if(NOT EXISTS ${tree}/${file})
      message(FATAL_ERROR "the zip lacks ${file}")
    endif()
  endforeach()
  set(${tree_var} ${tree} PARENT_SCOPE)
endfunction()
