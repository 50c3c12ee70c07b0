# tarkel_declared_exports(<header folder> <out variable>): the sorted names of
# the library's C functions, as declared ("TARKEL_CALL Tarkel_Name(") in the
# interface headers of that folder: tarkel_dll.h (twenty) and tarkel_trace.h
# (five: the trace hook, the reason of a failed open, the three capture calls).
# Fails unless there are exactly twenty-five. Used by the export checks of the
# Linux and the Windows build.
function(tarkel_declared_exports folder out)
  set(declared "")
  foreach(header tarkel_dll.h tarkel_trace.h)
    file(READ "${folder}/${header}" text)
    string(REGEX MATCHALL "TARKEL_CALL (Tarkel_[A-Za-z]+)\\(" names "${text}")
    list(TRANSFORM names REPLACE "TARKEL_CALL (Tarkel_[A-Za-z]+)\\(" "\\1")
    list(APPEND declared ${names})
  endforeach()
  list(SORT declared)
  list(LENGTH declared count)
  if(NOT count EQUAL 25)
    message(FATAL_ERROR "expected twenty-five declarations in ${folder}, found ${count}: ${declared}")
  endif()
  set(${out} "${declared}" PARENT_SCOPE)
endfunction()
