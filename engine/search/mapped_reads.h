// MappedReads: a SQLite file system for reading connections that keeps each
// database file mapped for the connection's whole life.
//
// SQLite's own map (PRAGMA mmap_size) is dropped whole each time the connection
// finds the file written by another connection, and every page a search touches
// afterwards is mapped again, one fault at a time; with the index written about
// once a minute, the first search after each write paid several times the cost of
// the next. Here the map stays: it is shared with the system's file cache, so what
// another connection writes shows in it at once, and it is reserved far beyond the
// file (address space only), so the file grows into it without moving it. Every
// other call goes to the system's default SQLite file system unchanged.
//
// The map is made from the descriptor the default file system holds for the file,
// never from one of its own. Locks on a file belong to the process: closing any
// descriptor of the file gives up every lock the process holds on it, those of the
// other connections included (the default file system itself keeps a closed
// connection's descriptor open for as long as another holds a lock). A descriptor
// of this file system's own, closed with its connection or when the map failed,
// would let another process take itself for the file's last user and delete the
// write-ahead log under a writer of this one. A file whose descriptor cannot be
// told for certain is read without a map, as is one that cannot be mapped.
//
// What a map keeps resident counts in the process's memory (as pages of a file,
// shared with the system's file cache). A connection counts the 64 kB stretches of
// the file it has read through its map, each stamped with the stamp its owner gave
// the read; once its connections have gone unused for a while, the owner asks for them
// and, past a bound of its own, has the stretches stamped earliest given back (toLetGo).
#pragma once

#include <cstdint>
#include <vector>

namespace tidewell::MappedReads {

// The address space a connection reserves for its map: a file larger than this is
// read past it through the file system's ordinary reads (slower, never wrong).
// 64 GiB, some twenty-five times the index of a million documents.
constexpr int64_t kMapReserve = int64_t{64} << 30;

// The stretch of the file counted as one when read through the map: the system maps
// the pages around one read with it, up to 64 kB, where its file cache holds small pages
// (a larger page of that cache, up to 2 MB, is mapped whole: more than the count says).
constexpr int64_t kStretch = 64 * 1024;

// File controls of the main database file (sqlite3_file_control), answered with
// SQLITE_NOTFOUND by a file that is not mapped. kHeldBytes: the bytes of the
// stretches of the file read through the map since they were last given back (an
// sqlite3_int64). kStamp: the stamp the stretches read from now on take (a
// uint64_t above 0; 1 until one is given). kStamps: the stamps of the stretches held
// (a std::vector<uint64_t>, filled in the order of the file; SQLITE_NOMEM when it
// cannot be). kGiveBack: the map lets go of as many stretches as given (an int64_t),
// those stamped earliest first, and of equal stamps those first in the file (the
// file's pages stay in the system's file cache; the next read maps them again).
constexpr int kHeldBytes = 0x54570001;
constexpr int kGiveBack = 0x54570002;
constexpr int kStamp = 0x54570003;
constexpr int kStamps = 0x54570004;

// How many stretches each map lets go (kGiveBack) so that at most `keep` stay of
// all of them, given the stamps of the stretches each holds: those stamped earliest
// go first, whichever map holds them.
std::vector<int64_t> toLetGo(const std::vector<std::vector<uint64_t>>& stamps, int64_t keep);

// The name to open connections with (sqlite3_open_v2's last argument). The file
// system is registered with SQLite on the first call; it holds nothing that
// changes after that. Nothing when the default one cannot be wrapped.
const char* name();

}  // namespace tidewell::MappedReads
