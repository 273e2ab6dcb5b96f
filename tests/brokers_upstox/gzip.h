/*
 * Compresses a string in memory with one deflate call and throws if zlib reports a failure.
 */
#pragma once
// gzip (RFC 1952) bytes made with zlib for the master tests.

#include <stdexcept>
#include <string>
#include <string_view>

#include <zlib.h>

namespace tarvine::test {

inline std::string gzip(std::string_view text) {
  z_stream z{};
  // Adding 16 to the window bits selects a gzip header and trailer.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The buffer is sized for the worst case, since deflate is called only once.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace tarvine::test
