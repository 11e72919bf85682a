/*
 * Reads a file and parses it under one byte limit, keeping a missing file (nothing) apart from an
 * unusable one (JsonShapeError); tryRead() folds both into nothing.
 */
#include "common/json_file.h"

#include <cerrno>
#include <string>

#include "common/files.h"

namespace tidewell::JsonFile {

std::optional<Json> read(const std::filesystem::path& path, size_t maxBytes) {
  Files::Version found;
  return read(path, maxBytes, found);
}

std::optional<Json> read(const std::filesystem::path& path, size_t maxBytes,
                         Files::Version& found) {
  std::string bytes;
  try {
    bytes = Files::contents(path, maxBytes, found);
  } catch (const FileError& e) {
    // ENOTDIR means a parent in the path is no directory, so the file cannot exist either.
    if (e.code() == ENOENT || e.code() == ENOTDIR) return std::nullopt;
    throw JsonShapeError(Files::reason(e, maxBytes));
  }
  return JsonIO::parse(bytes, bounds(maxBytes));
}

std::optional<Json> tryRead(const std::filesystem::path& path, size_t maxBytes) {
  try {
    return read(path, maxBytes);
  } catch (const JsonShapeError&) {
    return std::nullopt;
  }
}

}  // namespace tidewell::JsonFile
