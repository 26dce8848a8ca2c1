// The fingerprint of a module or program file in the trace log: a "FileInfo" element holding
//   "FileStats"        the directory entry's facts, or the lookup's error;
//   "FileVersionInfo"  the version note (platform/VersionNote.h), when the file has one;
//   "FileHash"         the MD5 digest of the whole file, when it has no version note or the log's
//                      level mask has kTraceFileHash, and the file can be opened without sharing.
//
// Attribute word of "FileStats" (the platform's file attribute bits, mapped from stat):
//   0x00000001 read-only   no write permission bit (owner, group, other) is set
//   0x00000002 hidden      the last path component begins with "."
//   0x00000010 directory   a directory
//   0x00000020 archive     a regular file
//   0x00000040 device      a character or block device, FIFO or socket
//   0x00000400 reparse     the path itself is a symbolic link (the other facts are its target's)
// Times are local "%m/%d/%y %H:%M:%S"; the creation time is the birth time where the file system
// records it (statx), else the status-change time. A time the local calendar cannot represent is
// written as an empty text.
//
// Threading: call with the log's lock held (Lock, IsOpen, WriteFileInfo, Flush, Unlock).
#pragma once

#include <string>

#include "platform/Hresult.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

// Writes "FileInfo" for `path`. Returns the first failed log write (the element is still ended,
// so the depth stays balanced), else S_OK. Problems with the file itself only shape the output.
HRESULT WriteFileInfo(TraceLog& log, const std::string& path);

// The attribute word described above for a stat mode, a link flag and the path's last component.
uint32_t fileAttributeWord(unsigned mode, bool isSymlink, const std::string& path);

}  // namespace tessaly
