// HRESULT-style status codes: 32-bit signed, 0 and positive success, negative failure.
// The constants keep the values the media framework and the operating system use on the
// platform the program's messages and logs were designed for, because those numbers are shown
// to users ("Conversion error 0x%.8X occurred.") and written to trace logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

using HRESULT = int32_t;

constexpr bool succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool failed(HRESULT hr) {
    return hr < 0;
}

constexpr HRESULT makeHresult(uint32_t v) {
    return static_cast<HRESULT>(v);
}

// An operating-system error number as a failure code: 0x80070000 | (code & 0xFFFF); a code of 0
// or less is returned unchanged.
constexpr HRESULT HresultFromWin32(int32_t code) {
    return code <= 0 ? code : makeHresult(0x80070000u | (uint32_t(code) & 0xFFFFu));
}

// clang-format off
inline constexpr HRESULT S_OK                    = 0;
inline constexpr HRESULT S_FALSE                 = 1;
inline constexpr HRESULT E_NOTIMPL               = makeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE           = makeHresult(0x80004002);
inline constexpr HRESULT E_POINTER               = makeHresult(0x80004003);
inline constexpr HRESULT E_ABORT                 = makeHresult(0x80004004);
inline constexpr HRESULT E_FAIL                  = makeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED            = makeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED          = makeHresult(0x80070005);
inline constexpr HRESULT E_HANDLE                = makeHresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY           = makeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG            = makeHresult(0x80070057);

// Downloads (the URL download service's codes) and the check of a downloaded file's signature.
inline constexpr HRESULT INET_E_INVALID_URL      = makeHresult(0x800C0002);
inline constexpr HRESULT INET_E_CANNOT_CONNECT   = makeHresult(0x800C0004);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = makeHresult(0x800C0005);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = makeHresult(0x800C0008);
inline constexpr HRESULT INET_E_SECURITY_PROBLEM = makeHresult(0x800C000E);
inline constexpr HRESULT TRUST_E_BAD_DIGEST      = makeHresult(0x80096010);
inline constexpr HRESULT TRUST_E_NOSIGNATURE     = makeHresult(0x800B0100);

// Operating-system error numbers used by the program (Win32 numbering).
inline constexpr int32_t kErrorFileNotFound      = 2;
inline constexpr int32_t kErrorPathNotFound      = 3;
inline constexpr int32_t kErrorTooManyOpenFiles  = 4;
inline constexpr int32_t kErrorAccessDenied      = 5;
inline constexpr int32_t kErrorNotEnoughMemory   = 8;
inline constexpr int32_t kErrorNotSameDevice     = 17;
inline constexpr int32_t kErrorWriteProtect      = 19;
inline constexpr int32_t kErrorWriteFault        = 29;
inline constexpr int32_t kErrorReadFault         = 30;
inline constexpr int32_t kErrorGenFailure        = 31;
inline constexpr int32_t kErrorSharingViolation  = 32;
inline constexpr int32_t kErrorLockViolation     = 33;
inline constexpr int32_t kErrorHandleEof         = 38;
inline constexpr int32_t kErrorFileExists        = 80;
inline constexpr int32_t kErrorInvalidParameter  = 87;
inline constexpr int32_t kErrorBrokenPipe        = 109;
inline constexpr int32_t kErrorDiskFull          = 112;
inline constexpr int32_t kErrorDirNotEmpty       = 145;
inline constexpr int32_t kErrorAlreadyExists     = 183;
inline constexpr int32_t kErrorFileTooLarge      = 223;
inline constexpr int32_t kErrorFilenameTooLong   = 206;
inline constexpr int32_t kErrorDirectory         = 267;
inline constexpr int32_t kErrorCancelled         = 1223;
inline constexpr int32_t kErrorTimeout           = 1460;

// Media framework codes (VFW_E_* failures, VFW_S_* successes).
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE      = makeHresult(0x80040200);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE        = makeHresult(0x80040201);
inline constexpr HRESULT VFW_E_NEED_OWNER            = makeHresult(0x80040202);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC      = makeHresult(0x80040203);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED     = makeHresult(0x80040204);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE         = makeHresult(0x80040205);
inline constexpr HRESULT VFW_E_NO_TYPES              = makeHresult(0x80040206);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES   = makeHresult(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION     = makeHresult(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED         = makeHresult(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR          = makeHresult(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR         = makeHresult(0x8004020B);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET         = makeHresult(0x8004020C);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW       = makeHresult(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN              = makeHresult(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED     = makeHresult(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING   = makeHresult(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED         = makeHresult(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET            = makeHresult(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK              = makeHresult(0x80040213);
inline constexpr HRESULT VFW_E_NO_SINK               = makeHresult(0x80040214);
inline constexpr HRESULT VFW_E_NO_INTERFACE          = makeHresult(0x80040215);
inline constexpr HRESULT VFW_E_NOT_FOUND             = makeHresult(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT        = makeHresult(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER         = makeHresult(0x80040218);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT       = makeHresult(0x80040219);
inline constexpr HRESULT VFW_E_STATE_CHANGED         = makeHresult(0x80040223);
inline constexpr HRESULT VFW_E_NOT_STOPPED           = makeHresult(0x80040224);
inline constexpr HRESULT VFW_E_NOT_PAUSED            = makeHresult(0x80040225);
inline constexpr HRESULT VFW_E_NOT_RUNNING           = makeHresult(0x80040226);
inline constexpr HRESULT VFW_E_WRONG_STATE           = makeHresult(0x80040227);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END  = makeHresult(0x80040228);
inline constexpr HRESULT VFW_E_INVALID_RECT          = makeHresult(0x80040229);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED     = makeHresult(0x8004022A);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED       = makeHresult(0x8004022B);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS   = makeHresult(0x8004022C);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME        = makeHresult(0x8004022D);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME        = makeHresult(0x0004022D);
inline constexpr HRESULT VFW_E_TIMEOUT               = makeHresult(0x8004022E);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT   = makeHresult(0x8004022F);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE     = makeHresult(0x80040230);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH        = makeHresult(0x80040231);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE    = makeHresult(0x00040237);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE     = makeHresult(0x80040240);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = makeHresult(0x80040241);
inline constexpr HRESULT VFW_S_PARTIAL_RENDER        = makeHresult(0x00040242);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT        = makeHresult(0x80040243);
inline constexpr HRESULT VFW_E_INVALID_FILE_VERSION  = makeHresult(0x80040244);
inline constexpr HRESULT VFW_E_INVALID_CLSID         = makeHresult(0x80040247);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE    = makeHresult(0x80040248);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET   = makeHresult(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET    = makeHresult(0x80040251);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET    = makeHresult(0x80040252);
inline constexpr HRESULT VFW_E_NO_DECOMPRESSOR       = makeHresult(0x80040255);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE     = makeHresult(0x80040256);
inline constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO     = makeHresult(0x8004025C);
inline constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO     = makeHresult(0x8004025D);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH          = makeHresult(0x8004025F);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT        = makeHresult(0x80040261);
inline constexpr HRESULT VFW_E_READ_ONLY             = makeHresult(0x80040262);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW      = makeHresult(0x80040264);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM    = makeHresult(0x80040265);
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS         = makeHresult(0x00040103);
inline constexpr HRESULT VFW_S_NO_STOP_TIME          = makeHresult(0x00040270);
// clang-format on

// errno -> failure code, in the Win32 numbering above (ENOENT 2, ENOTDIR 3, EACCES 5, EBUSY and
// EWOULDBLOCK 32, EEXIST 183, ENOSPC 112, ...). Unknown errors map to kErrorGenFailure. errno 0
// gives E_UNEXPECTED (a file-layer failure without an operating-system reason).
HRESULT HresultFromErrno(int err);

// As above for an operation on `path`: ENOENT becomes "path not found" (3) when the folder that
// should hold the file does not exist, and "file not found" (2) otherwise.
HRESULT HresultFromErrno(int err, const std::string& path);

// A short description of a code the program may show, or nothing when none is known.
std::optional<std::string> HresultDescription(HRESULT hr);

}  // namespace tessaly
