// Simple MAPI as Pigeonet and our libmapi32.so speak it: the message records and result codes of
// the Simple MAPI interface, and the one entry point, MAPISendMail, that the library exports with
// C linkage and the program looks up by name at run time.
//
// This header is the whole contract between `pigeonet` and `libmapi32.so`; both are built from it
// and share nothing else. The records keep Simple MAPI's field names and order; the 32-bit ULONG
// fields are uint32_t, the handle-sized ones uintptr_t.
//
// Strings are NUL-terminated UTF-8. The library only reads the message; it never keeps or frees
// a pointer after MAPISendMail returns.
#pragma once

#include <cstdint>

// Result codes of MAPISendMail (Simple MAPI numbering).
inline constexpr uint32_t SUCCESS_SUCCESS = 0;
inline constexpr uint32_t MAPI_E_USER_ABORT = 1;
inline constexpr uint32_t MAPI_E_FAILURE = 2;
inline constexpr uint32_t MAPI_E_LOGIN_FAILURE = 3;
inline constexpr uint32_t MAPI_E_INSUFFICIENT_MEMORY = 5;
inline constexpr uint32_t MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr uint32_t MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
inline constexpr uint32_t MAPI_E_BAD_RECIPTYPE = 15;
inline constexpr uint32_t MAPI_E_INVALID_MESSAGE = 17;
inline constexpr uint32_t MAPI_E_NOT_SUPPORTED = 26;

// Recipient classes (ulRecipClass).
inline constexpr uint32_t MAPI_ORIG = 0;
inline constexpr uint32_t MAPI_TO = 1;
inline constexpr uint32_t MAPI_CC = 2;
inline constexpr uint32_t MAPI_BCC = 3;

// MAPISendMail flags.
inline constexpr uint32_t MAPI_LOGON_UI = 0x1;
inline constexpr uint32_t MAPI_DIALOG = 0x8;

struct MapiRecipDesc {
    uint32_t ulReserved;
    uint32_t ulRecipClass;  // MAPI_ORIG, MAPI_TO, MAPI_CC or MAPI_BCC
    char* lpszName;         // display name, or the address itself for the client to resolve
    char* lpszAddress;      // address ("SMTP:" prefix allowed), or null
    uint32_t ulEIDSize;
    void* lpEntryID;
};

struct MapiFileDesc {
    uint32_t ulReserved;
    uint32_t flFlags;
    uint32_t nPosition;  // 0xFFFFFFFF: not placed in the text
    char* lpszPathName;  // the file to attach
    char* lpszFileName;  // the name shown, or null for the name in the path
    void* lpFileType;
};

struct MapiMessage {
    uint32_t ulReserved;
    char* lpszSubject;
    char* lpszNoteText;
    char* lpszMessageType;
    char* lpszDateReceived;
    char* lpszConversationID;
    uint32_t flFlags;
    MapiRecipDesc* lpOriginator;
    uint32_t nRecipCount;
    MapiRecipDesc* lpRecips;
    uint32_t nFileCount;
    MapiFileDesc* lpFiles;
};

// Hands `lpMessage` to the user's mail client. lhSession and ulUIParam are accepted for the
// interface's sake and not used; ulReserved must be 0. Returns SUCCESS_SUCCESS or a MAPI_E_ code.
extern "C" uint32_t MAPISendMail(uintptr_t lhSession, uintptr_t ulUIParam, MapiMessage* lpMessage,
                                 uint32_t flFlags, uint32_t ulReserved);
using MapiSendMailFunction = uint32_t (*)(uintptr_t, uintptr_t, MapiMessage*, uint32_t, uint32_t);

inline constexpr const char* kMapiLibraryName = "libmapi32.so";
inline constexpr const char* kMapiSendMailSymbol = "MAPISendMail";
