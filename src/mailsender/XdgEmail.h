// The hand-over behind our MAPISendMail: a Simple MAPI message becomes one run of `xdg-email`,
// the desktop's standard way to open the user's mail client with a prepared message.
//
// xdg-email is started with posix_spawnp and an argument vector, never through a shell, so each
// value reaches it as exactly one argument; every value follows its option (--subject, --body,
// --to, --cc, --bcc, --attach), so no value can be taken for an option or a mailto: address.
//
// Threads: any thread; the calls keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailsender/SimpleMapi.h"

namespace pigeonet {

// Builds the argument vector (argv[0] is "xdg-email") for `message`. Returns SUCCESS_SUCCESS, or
// the code that refuses the message before anything runs: MAPI_E_BAD_RECIPTYPE for a recipient
// class other than MAPI_TO, MAPI_CC, MAPI_BCC (MAPI_ORIG entries are skipped),
// MAPI_E_ATTACHMENT_NOT_FOUND for an attachment path that is empty or names nothing,
// MAPI_E_ATTACHMENT_OPEN_FAILURE for one that is not a readable regular file.
// The originator is not handed over: the mail client sends from the user's own account.
uint32_t buildXdgEmailArguments(const MapiMessage& message, std::vector<std::string>& argv);

// Runs the argument vector with the caller's environment, waits for it, and maps the outcome to a
// Simple MAPI code (see mapiResultFromWaitStatus). A program that cannot be started gives
// MAPI_E_LOGIN_FAILURE: no mail client can be reached.
uint32_t runXdgEmail(const std::vector<std::string>& argv);

// xdg-email's documented exit codes to Simple MAPI codes:
//   0 success                         -> SUCCESS_SUCCESS
//   1 syntax error                    -> MAPI_E_FAILURE
//   2 a file does not exist           -> MAPI_E_ATTACHMENT_NOT_FOUND
//   3 no tool to reach a mail client  -> MAPI_E_LOGIN_FAILURE
//   4 the mail client failed          -> MAPI_E_FAILURE
//   5 no permission to read a file    -> MAPI_E_ATTACHMENT_OPEN_FAILURE
//   any other exit code               -> MAPI_E_FAILURE
// Ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (the user broke it off) -> MAPI_E_USER_ABORT;
// by any other signal -> MAPI_E_FAILURE. `waitStatus` is as waitpid() reports it.
uint32_t mapiResultFromWaitStatus(int waitStatus);

}  // namespace pigeonet
