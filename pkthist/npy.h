// NumPy's .npy files, format version 1.0: the magic string, the version, the header's length, then
// the header, a Python dict of the array's type, order and shape, padded with spaces and a newline
// so that the data start at a multiple of 64 bytes; then the data, here little-endian and in C
// order. numpy.load reads them, with mmap_mode too.
#ifndef PKTHIST_NPY_H
#define PKTHIST_NPY_H

#include <cstddef>
#include <cstdint>
#include <string>

// The types of the arrays written.
enum NpyType { NPY_U4, NPY_U8, NPY_I4, NPY_I8 };

// The header of an array of `type` and shape (rows, columns), or (columns,) where rows is 0: the
// bytes before its data, a multiple of 64 of them.
std::string npy_header(NpyType type, std::int64_t rows, std::int64_t columns);

#endif
