// NumPy's .npy files, format version 1.0: the magic string, the version, the header's length, then
// the header, a Python dict of the array's type, order and shape, padded with spaces and a newline
// so that the data start at a multiple of 64 bytes; then the data, here little-endian and in C
// order. numpy.load reads them, with mmap_mode too.
#ifndef PKTHIST_NPY_H
#define PKTHIST_NPY_H

#include <cstddef>
#include <cstdint>

// The types of the arrays written.
enum NpyType { NPY_U4, NPY_U8, NPY_I4, NPY_I8 };

// Room enough for any header written here.
constexpr std::size_t NPY_HEADER_ROOM = 192;

// Writes the header of an array of `type` and shape (rows, columns), or (columns,) where rows is 0,
// at `out` (NPY_HEADER_ROOM bytes): the bytes before its data, a multiple of 64 of them, whose
// number it returns.
std::size_t npy_header(char *out, NpyType type, std::int64_t rows, std::int64_t columns);

#endif
