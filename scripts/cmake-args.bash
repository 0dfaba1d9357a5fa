# SPDX-License-Identifier: MIT
# Sourced by the test scripts: HALF_CMAKE_ARGS, the extra configure options,
# into the array half_cmake_args, split into words as a shell splits a
# command line (quotes and backslashes honoured, nothing expanded or
# globbed), e.g. HALF_CMAKE_ARGS="-DBUILD_SHARED_LIBS=ON -DCMAKE_CXX_FLAGS='-O2 -g'".
# An unmatched quote stops the script.
half_cmake_args=()
if [[ -n ${HALF_CMAKE_ARGS:-} ]]; then
  half_cmake_words=$(mktemp)
  if ! xargs -r printf '%s\0' <<<"$HALF_CMAKE_ARGS" > "$half_cmake_words"; then
    rm -f "$half_cmake_words"
    echo "HALF_CMAKE_ARGS: cannot split into words: $HALF_CMAKE_ARGS" >&2
    exit 2
  fi
  mapfile -d '' half_cmake_args < "$half_cmake_words"
  rm -f "$half_cmake_words"
  unset half_cmake_words
fi
