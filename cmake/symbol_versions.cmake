# SPDX-License-Identifier: MIT
# half_read_version_script(<map> <prefix>): the nodes of a version script
# written as half/src/libhalf.map is, oldest first, in <prefix>_NODES, and
# the functions each names in <prefix>_<node>_FUNCTIONS.
function(half_read_version_script map prefix)
  file(READ "${map}" text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX MATCHALL "HALF_[0-9]+\\.[0-9]+[ \t\r\n]*{[^}]*}" blocks "${text}")
  set(nodes "")
  foreach(block IN LISTS blocks)
    string(REGEX MATCH "^HALF_[0-9]+\\.[0-9]+" node "${block}")
    string(REGEX REPLACE "^[^{]*{" "" body "${block}")
    string(REGEX REPLACE "local:.*" "" body "${body}")
    string(REGEX REPLACE "global:" "" body "${body}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" functions "${body}")
    list(APPEND nodes ${node})
    set(${prefix}_${node}_FUNCTIONS ${functions} PARENT_SCOPE)
  endforeach()
  if(NOT nodes)
    message(FATAL_ERROR "${map}: no HALF_<major>.<minor> node")
  endif()
  set(${prefix}_NODES ${nodes} PARENT_SCOPE)
endfunction()
