#ifndef ZEMCU_TESTS_FRACLS_VOLUME_FILES_HPP
#define ZEMCU_TESTS_FRACLS_VOLUME_FILES_HPP

// Hand-made volume files for the reader's tests: .npy files of any header text and
// ndarray records of any dimension count and sizes, byte for byte; and the check that an
// opened file's view lies inside its map.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fracls/zemcufracls_volume.cuh"

namespace zemcuda::fractallevelset::testing {

inline std::string le32(std::uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

// A .npy file of version major.0: magic, version, header length (2 bytes in version 1,
// 4 after), the header text, then data_bytes zero bytes.
inline std::string npy_version(int major, const std::string& header, std::size_t data_bytes = 0) {
  const std::string length = le32(std::uint32_t(header.size()));
  return std::string("\x93NUMPY", 6) + char(major) + '\0' + length.substr(0, major == 1 ? 2 : 4) + header +
         std::string(data_bytes, '\0');
}

inline std::string npy(const std::string& header, std::size_t data_bytes = 0) {
  return npy_version(1, header, data_bytes);
}

inline std::string npy_dict(const std::string& descr, const std::string& order, const std::string& shape) {
  return "{'descr': '" + descr + "', 'fortran_order': " + order + ", 'shape': " + shape + ", }\n";
}

// An ndarray record: D, the sizes (as many as given, whatever D says), data_bytes zero
// bytes.
inline std::string record(std::int32_t D, const std::vector<std::int32_t>& sizes, std::size_t data_bytes) {
  std::string b = le32(std::uint32_t(D));
  for (std::int32_t s : sizes) b += le32(std::uint32_t(s));
  return b + std::string(data_bytes, '\0');
}

// Every sample of v's view lies inside its map: a mapped view of at least 2 samples per
// axis with positive strides, from its data pointer on to the last byte of its last sample.
inline ::testing::AssertionResult view_inside_map(const volume_file& v) {
  const auto* begin = static_cast<const unsigned char*>(v.mapped_data());
  const auto* data = static_cast<const unsigned char*>(v.view.data);
  if (begin == nullptr) return ::testing::AssertionFailure() << "nothing mapped";
  std::int64_t last = sample_size(v.view.type) - 1;
  for (int d = 0; d < 3; ++d) {
    if (v.view.shape[d] < 2 || v.view.strides[d] <= 0)
      return ::testing::AssertionFailure() << "axis " << d << ": shape " << v.view.shape[d] << ", stride "
                                           << v.view.strides[d];
    last += (v.view.shape[d] - 1) * v.view.strides[d];
  }
  if (data < begin || data - begin + last >= std::int64_t(v.mapped_size()))
    return ::testing::AssertionFailure() << "samples from byte " << data - begin << " to " << data - begin + last
                                         << " of a map of " << v.mapped_size();
  return ::testing::AssertionSuccess();
}

}  // namespace zemcuda::fractallevelset::testing

#endif
