# Dependencies run downward only: platform <- core <- subsystems <- protection <- the pages in
# the subsystems' qt/ folders <- protection/qt (both Home pages) <- desktop <- apps and services.
# ui/qt holds the widgets every page shares, so pages include it and it includes no page.
# Fails when a file of a lower layer includes a header of a higher one.
#   cmake -DSOURCE_DIR=<tree> -P cmake/LayerCheck.cmake
set(_subsystems relay proxylist tester browsercfg cleaner update ui)
set(_programs apps services)
# An include of a page: "<subsystem>/qt/...".
list(JOIN _subsystems "|" _sub_alt)
set(_pages "(${_sub_alt})/qt")

set(_faults "")
# _check_layer(<folder> <files: ALL, PLAIN (outside qt/) or PAGES (inside qt/)> <higher>...)
function(_check_layer layer which)
  list(JOIN ARGN "|" _alt)
  file(GLOB_RECURSE _files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(_f IN LISTS _files)
    if(which STREQUAL "PLAIN" AND _f MATCHES "/qt/")
      continue()
    elseif(which STREQUAL "PAGES" AND NOT _f MATCHES "/qt/")
      continue()
    endif()
    file(STRINGS ${_f} _hits REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${_alt})/")
    foreach(_h IN LISTS _hits)
      file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
      list(APPEND _faults "${_rel}: ${_h}")
    endforeach()
  endforeach()
  set(_faults ${_faults} PARENT_SCOPE)
endfunction()

_check_layer(platform ALL core ${_subsystems} protection desktop ${_programs})
_check_layer(core ALL ${_subsystems} protection desktop ${_programs})
foreach(_sub IN LISTS _subsystems)
  _check_layer(${_sub} PLAIN protection ${_pages} desktop ${_programs})
  _check_layer(${_sub} PAGES desktop ${_programs})
endforeach()
_check_layer(protection PLAIN protection/qt ${_pages} desktop ${_programs})
_check_layer(protection PAGES desktop ${_programs})
_check_layer(desktop ALL ${_programs})

# The subsystems among themselves, outside their qt/ folders: each includes only those listed
# before it (_subsystems is that order, lowest first).
set(_above ${_subsystems})
foreach(_sub IN LISTS _subsystems)
  list(REMOVE_AT _above 0)
  if(_above)
    _check_layer(${_sub} PLAIN ${_above})
  endif()
endforeach()

# A page includes no other subsystem's page and not the Home pages: what two pages share goes
# below both (a Qt-free model, or ui/qt). The shared widgets in ui/qt include no page.
foreach(_sub IN LISTS _subsystems)
  set(_others ${_subsystems})
  list(REMOVE_ITEM _others ${_sub} ui)
  list(TRANSFORM _others APPEND "/qt")
  _check_layer(${_sub} PAGES ${_others} protection/qt)
endforeach()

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

# platform/ knows no product: none of our names in a .h or .cpp under platform/, comments
# included (a comment naming the product is where a product assumption shows first). What
# platform/ needs of the product (a registry key, the program names, the connection in use) it
# is told from core/. Case-sensitive: the prefix's lower-case folder name, its CLOAKLINE_*
# variables and the "cloakline:" start of error lines are the programs' outside contract.
set(_product_names Cloakline Tunewright clservice CLService Norvane)
list(JOIN _product_names "|" _product_alt)
set(_product_faults "")
file(GLOB_RECURSE _platform_files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
foreach(_f IN LISTS _platform_files)
  file(STRINGS ${_f} _hits REGEX "${_product_alt}")
  foreach(_h IN LISTS _hits)
    file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
    string(STRIP "${_h}" _h)
    list(APPEND _product_faults "${_rel}: ${_h}")
  endforeach()
endforeach()
if(_product_faults)
  list(JOIN _product_faults "\n  " _text)
  message(FATAL_ERROR "platform/ names the product (tell it from core/ instead):\n  ${_text}")
endif()
