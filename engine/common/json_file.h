// JsonFile: JSON values and records stored in files, read and parsed with one bound.
// The file is read as Files::contents reads it (never waiting on a pipe, a file past
// the limit refused by its size before anything is read) and parsed by JsonIO::parse
// with the same limit, into no more values than bounds() allows.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_io.h"

namespace tidewell::JsonFile {

// The bounds of a file of at most `maxBytes`: one value for each
// Bound::kFileBytesPerJsonValue of its bytes.
constexpr JsonIO::Bounds bounds(size_t maxBytes) {
  return {maxBytes, maxBytes / Bound::kFileBytesPerJsonValue};
}

// The JSON value the file holds; nothing when the file is missing. Throws
// JsonShapeError when it is something else than a regular file ("not a regular
// file"), cannot be read ("unreadable"), is larger than `maxBytes` ("too large (more
// than N bytes)") or is not JSON within bounds(maxBytes) and the nesting limit
// (JsonIO::parse's reasons).
std::optional<Json> read(const std::filesystem::path& path, size_t maxBytes);
// read(), telling `found` the version of the file it read (see Files::contents), for a
// write that must land on that version only (Files::writeOver).
std::optional<Json> read(const std::filesystem::path& path, size_t maxBytes, Files::Version& found);

// read(), with nothing in place of an error.
std::optional<Json> tryRead(const std::filesystem::path& path, size_t maxBytes);

// The record of type T the file holds; nothing when the file is missing, cannot be
// read or parsed, or does not hold a T.
template <class T>
std::optional<T> load(const std::filesystem::path& path, size_t maxBytes) {
  try {
    const std::optional<Json> json = read(path, maxBytes);
    if (!json) return std::nullopt;
    return JsonIO::Codec<T>::read(*json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tidewell::JsonFile
