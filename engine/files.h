// The database files on the disk, apart from SQLite: paths from the engine's UTF-8 text,
// whether a file is an SQLite database before SQLite opens it, the URI that attaches an
// existing file, and the super-journals a cut-short transaction over several files leaves.
#ifndef VANDREL_ENGINE_FILES_H_
#define VANDREL_ENGINE_FILES_H_

#include <filesystem>
#include <string>

#include "engine/database.h"

namespace engine {

// A file system path from the engine's UTF-8 text (on Windows the narrow form would be
// read in the ANSI code page).
std::filesystem::path FsPath(const std::string& path);

bool FileExists(const std::string& path);

// Checks that `path` is an existing SQLite database file without changing it, and that
// `confinement`, when given, allows it (database.h). Throws Error saying which it is not.
void RequireDatabaseFile(const std::string& path, const FileConfinement& confinement = {});

// A URI for ATTACH that opens the existing file `path` for reading and writing and never
// creates it.
std::string FileUri(const std::string& path);

// Deletes the super-journals in the folder of `path` (SQLite names them after the file
// that committed: "<file>-mj" and nine hexadecimal digits) that name no journal still
// there. A transaction over several files ended after its super-journal was made, but
// before any file's journal named it, leaves one that nothing reads or removes; once every
// journal it names is gone, it decides nothing. One that names a journal still present is
// left to SQLite, which reads it when that journal's file is next opened. Failures are
// quietly ignored: what is not removed stays as it was.
void RemoveOrphanedSuperJournals(const std::string& path);

}  // namespace engine

#endif  // VANDREL_ENGINE_FILES_H_
