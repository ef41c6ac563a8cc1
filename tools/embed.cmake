# Writes OUTPUT, a C++ source that holds the bytes of the file INPUT as the
# array NAME and their number as NAME_SIZE, so that a program carries the
# file in itself:
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=NAME -P tools/embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Made by tools/embed.cmake from ${input_name}.
#include <cstddef>

extern const unsigned char ${NAME}[] = {
    ${bytes}};
extern const size_t ${NAME}_SIZE = ${size};
")
