// The cache files' bytes made in memory, for the cache's tests and fuzz targets: the kept
// extraction's text as its writer streams it, and a zlib stream as the writers deflate.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/cache/kept.h"
#include "model/json_writer.h"

namespace aw::cli::cache {

// The bytes of the kept file before compression, as `stream_extraction_file` streams them.
inline Result<std::string> kept_extraction_text(Parts& parts) {
  std::string out;
  model::StringJsonSink sink(out);
  AW_TRY(write_kept_values(sink, parts));
  return out;
}

// The bytes as a zlib stream at level 1, the level the cache writers use.
inline std::string zlib_compress(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 1);
  AW_CHECK(rc == Z_OK);
  out.resize(size);
  return out;
}

}  // namespace aw::cli::cache
