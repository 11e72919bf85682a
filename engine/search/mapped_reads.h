// MappedReads: a SQLite file system for reading connections that keeps each
// database file mapped for the connection's whole life.
//
// SQLite's own map (PRAGMA mmap_size) is dropped whole each time the connection
// finds the file written by another connection, and every page a search touches
// afterwards is mapped again, one fault at a time; with the index written about
// once a minute, the first search after each write paid several times the cost of
// the next. Here the map stays: it is shared with the system's file cache, so what
// another connection writes shows in it at once, and it is reserved far beyond the
// file (address space only), so the file grows into it without moving it. The map
// keeps a descriptor of its own open with the connection. Every other call goes to
// the system's default SQLite file system unchanged.
#pragma once

#include <cstdint>

namespace tidewell::MappedReads {

// The address space a connection reserves for its map: a file larger than this is
// read past it through the file system's ordinary reads (slower, never wrong).
// 64 GiB, some twenty-five times the index of a million documents.
constexpr int64_t kMapReserve = int64_t{64} << 30;

// The name to open connections with (sqlite3_open_v2's last argument). The file
// system is registered with SQLite on the first call; it holds nothing that
// changes after that. Nothing when the default one cannot be wrapped.
const char* name();

}  // namespace tidewell::MappedReads
