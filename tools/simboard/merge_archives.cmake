# cmake -DAR=ar -DOUT=libx.a -DLIBS="a.a;b.a" -P merge_archives.cmake:
# one archive of the members of several, as ar's MRI scripts make it.
set(script "create ${OUT}\n")
foreach(lib IN LISTS LIBS)
  string(APPEND script "addlib ${lib}\n")
endforeach()
string(APPEND script "save\nend\n")
file(WRITE ${OUT}.mri "${script}")
file(REMOVE ${OUT})
execute_process(COMMAND ${AR} -M INPUT_FILE ${OUT}.mri RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ar -M could not make ${OUT}")
endif()
