/*
 * Turns an errno into a failure code, and a failure code into a sentence for the user. An errno
 * first becomes a positive Win32 number, which HresultFromWin32 then places in the low 16 bits of
 * 0x80070000. The overload with a path settles ENOENT itself when the folder is absent and leaves
 * the rest to the plain one. HresultDescription is a separate lookup on the finished code; it
 * knows fewer codes than the conversions can produce, so callers must handle an empty result.
 */
#include "platform/Hresult.h"

#include <sys/stat.h>

#include <cerrno>

namespace tessaly {

namespace {

// Several errno values share one number, so the original cannot be recovered from the result. Each
// number returned here is positive, which matters because HresultFromWin32 passes 0 through
// unchanged and 0 would read as success.
int32_t win32FromErrno(int err) {
    switch (err) {
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        // Opening a folder for writing fails with EISDIR; it gets the same number that
        // checkInputFile reports for a folder.
        case EISDIR:
            return kErrorAccessDenied;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EXDEV:
            return kErrorNotSameDevice;
        case EROFS:
            return kErrorWriteProtect;
        case EIO:
            return kErrorWriteFault;
        case EBUSY:
        // On Linux EWOULDBLOCK equals EAGAIN, so a non-blocking lock attempt that finds the lock
        // taken also lands here.
        case EWOULDBLOCK:
            return kErrorSharingViolation;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
            return kErrorInvalidParameter;
        case EPIPE:
            return kErrorBrokenPipe;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EFBIG:
            return kErrorFileTooLarge;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        case ECANCELED:
            return kErrorCancelled;
        case ETIMEDOUT:
            return kErrorTimeout;
        default:
            return kErrorGenFailure;
    }
}

}  // namespace

HRESULT HresultFromErrno(int err) {
    // Without this test 0 would reach the default case above and come out as kErrorGenFailure,
    // 0x8007001F.
    if (err == 0)
        return E_UNEXPECTED;
    return HresultFromWin32(win32FromErrno(err));
}

// The folder is examined after the failure, so one created or removed in between changes the
// answer. stat may overwrite errno, but err is a copy and keeps its value.
HRESULT HresultFromErrno(int err, const std::string& path) {
    if (err == ENOENT) {
        auto slash = path.find_last_of('/');
        // A bare name belongs to the current folder; "/a.avi" keeps its slash and gives "/", while
        // "/v/a.avi" gives "/v".
        std::string folder =
            slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return HresultFromWin32(kErrorPathNotFound);
    }
    return HresultFromErrno(err);
}

std::optional<std::string> HresultDescription(HRESULT hr) {
    // The cast to unsigned lets the labels be written as 0x8...: such values do not fit int32_t
    // and would not compile as labels of a signed switch.
    switch (static_cast<uint32_t>(hr)) {
        case 0x80004001:
            return "Not implemented.";
        case 0x80004002:
            return "No such interface supported.";
        case 0x80004003:
            return "Invalid pointer.";
        case 0x80004004:
            return "Operation aborted.";
        case 0x80004005:
            return "Unspecified error.";
        case 0x8000FFFF:
            return "Catastrophic failure.";
        case 0x8007000E:
            return "Not enough storage is available to complete this operation.";
        case 0x80070057:
            return "The parameter is incorrect.";
        case 0x80070002:
            return "The system cannot find the file specified.";
        case 0x80070003:
            return "The system cannot find the path specified.";
        case 0x80070005:
            return "Access is denied.";
        case 0x80070013:
            return "The media is write protected.";
        case 0x8007001D:
            return "The system cannot write to the specified device.";
        case 0x8007001F:
            return "A device attached to the system is not functioning.";
        case 0x80070020:
            return "The process cannot access the file because it is being used by another "
                   "process.";
        // This is 80, kErrorFileExists. EEXIST does not lead here: it maps to 183, which is 0xB7
        // below.
        case 0x80070050:
            return "The file exists.";
        case 0x80070070:
            return "There is not enough space on the disk.";
        case 0x800700B7:
            return "Cannot create a file when that file already exists.";
        case 0x800700CE:
            return "The filename or extension is too long.";
        case 0x800700DF:
            return "The file size exceeds the limit allowed.";
        case 0x800705B4:
            return "The operation timed out.";
        case 0x800C0002:
            return "The address is not a valid download address.";
        case 0x800C0004:
            return "The connection to the server could not be made.";
        case 0x800C0005:
            return "The server could not be found.";
        case 0x800C0008:
            return "The download failed.";
        case 0x800C000E:
            return "The secure connection to the server could not be established.";
        case 0x80096010:
            return "The signature of the file does not match its contents.";
        case 0x800B0100:
            return "The file carries no signature.";
        case 0x80040207:
            return "There is no common media type between these pins.";
        case 0x80040209:
            return "The operation cannot be performed because the pins are not connected.";
        case 0x80040216:
            return "An object or name was not found.";
        case 0x80040217:
            return "Cannot connect the pins.";
        case 0x80040218:
            return "Cannot render the pins.";
        case 0x8004022A:
            return "The specified media type is not accepted.";
        case 0x8004022F:
            return "The file format is invalid.";
        case 0x80040240:
            return "The media type of this file is not recognized.";
        case 0x80040241:
            return "The source filter for this file could not be loaded.";
        case 0x80040243:
            return "A file appeared to be incomplete.";
        case 0x80040255:
            return "Cannot play back the video stream: no suitable decompressor could be found.";
        case 0x80040265:
            return "The specified stream is not supported.";
        // EMFILE, for example, becomes 0x80070004 and ends here without a text.
        default:
            return std::nullopt;
    }
}

}  // namespace tessaly
