# Writes the site's contract.js (cmake -P, from web.cmake): the build's id
# first, made from the contents of the site's other files and of the program
# that writes the contract, so that any change to any of them gives a new id,
# then the contract program run with it.
#
#   cmake -DNODE=... -DCONTRACT=torveld-contract.js -DOUTPUT=.../contract.js
#         -DFILES=a|b|... -P write_contract.cmake
string(REPLACE "|" ";" files "${FILES}")
set(digests "")
foreach(file IN LISTS files CONTRACT)
  file(SHA256 ${file} digest)
  get_filename_component(name ${file} NAME)
  string(APPEND digests "${name} ${digest}\n")
endforeach()
string(SHA256 id "${digests}")
string(SUBSTRING ${id} 0 16 id)
execute_process(COMMAND ${NODE} ${CONTRACT} ${OUTPUT} ${id} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
