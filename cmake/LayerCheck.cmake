# Dependencies run downward only: platform <- core <- subsystems <- protection <- desktop <- apps.
# Fails when a file of a lower layer includes a header of a higher one.
#   cmake -DSOURCE_DIR=<tree> -P cmake/LayerCheck.cmake
set(_above_platform core relay proxylist tester browsercfg cleaner update protection ui desktop
    apps services)
set(_above_core relay proxylist tester browsercfg cleaner update protection ui desktop apps
    services)

set(_faults "")
function(_check_layer layer)
  list(JOIN ARGN "|" _alt)
  file(GLOB_RECURSE _files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(_f IN LISTS _files)
    file(STRINGS ${_f} _hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${_alt})/")
    foreach(_h IN LISTS _hits)
      file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
      list(APPEND _faults "${_rel}: ${_h}")
    endforeach()
  endforeach()
  set(_faults ${_faults} PARENT_SCOPE)
endfunction()

_check_layer(platform ${_above_platform})
_check_layer(core ${_above_core})

# The same for linking: a platform module links only platform modules.
file(GLOB_RECURSE _lists ${SOURCE_DIR}/platform/*/CMakeLists.txt)
foreach(_f IN LISTS _lists)
  file(STRINGS ${_f} _hits REGEX "cl_[a-z]+")
  foreach(_h IN LISTS _hits)
    string(REGEX MATCHALL "cl_[a-z_]+" _names "${_h}")
    foreach(_n IN LISTS _names)
      if(NOT _n MATCHES "^cl_platform_")
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
        list(APPEND _faults "${_rel}: links ${_n}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Layer rule broken (a lower layer includes a higher one):\n  ${_text}")
endif()
