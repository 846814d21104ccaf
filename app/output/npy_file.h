// A writer of numpy's array file format (.npy), version 1.0, for one array of floats or doubles:
//   the magic string "\x93NUMPY", the version bytes 1 and 0, the header length as a
//   little-endian unsigned 16-bit integer, and the header, an ASCII Python dict literal
//   {'descr': '<f4', 'fortran_order': False, 'shape': (R, C, 2), }, then, when there is one, a
//   description of the values as a Python comment (" # " and one line of text, which the
//   literal's reader passes over), padded with spaces and ended by '\n' so that magic,
//   version, length and header fill a multiple of 64 bytes;
// then the values in C order (the last index fastest), little-endian IEEE 754 binary32 ('<f4')
// or binary64 ('<f8') whatever the host's byte order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvex {

// The whole file for `values` of the given shape (the product of the shape's entries is
// values.size()), as bytes, with the description (one line of printable ASCII, "" for none) in
// its header.
std::string fNpyFile(const std::vector<float>& values, const std::vector<std::size_t>& shape,
                     const std::string& description = "");
std::string fNpyFile(const std::vector<double>& values, const std::vector<std::size_t>& shape,
                     const std::string& description = "");

}  // namespace quorvex
