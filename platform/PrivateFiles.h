#pragma once

#include <QString>

// Files that hold what the user did (window titles, settings) are the user's alone: folders 0700, files 0600.
namespace PrivateFiles {

// Makes the folder (and any missing parents, as the umask allows) and leaves the folder itself readable by its
// owner only, tightening one an earlier run made looser. False when it cannot be made.
bool makeFolder(const QString& path);
// Makes an empty file readable by its owner only when there is none, and tightens one that exists; false when
// neither works. Writers that replace the file keep the mode of the one they replace.
bool makeFile(const QString& path);

} // namespace PrivateFiles
