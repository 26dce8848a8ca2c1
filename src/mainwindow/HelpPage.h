// The user guide's location. It ships beside the program as the program's path with its
// extension replaced by ".html" (bin/tessaly -> bin/tessaly.html); an installed program finds it
// in the data folder instead (<prefix>/share/doc/tessaly/tessaly.html).
//
// Thread safety: free functions without shared state.
#pragma once

#include <QString>

namespace tessaly {

// The program path with everything from the last "." of its file name replaced by ".html", or
// ".html" appended when the file name has none. A "." in a folder name is not an extension.
QString helpPathBesideProgram(const QString& programPath);

// The guide to open for the running program: the one beside the program when it exists, else the
// installed one (relative to the program's prefix, then the XDG data folders), else the path
// beside the program (which the desktop then reports as missing).
QString helpPagePath();

}  // namespace tessaly
