// RETURN_IF_FAILED: for the record writers of the trace log, which stop at the first failed
// write and hand its status back (leaving their open elements unended).
#pragma once

#include "platform/Hresult.h"

#define RETURN_IF_FAILED(expr) \
    do {                       \
        HRESULT hr_ = (expr);  \
        if (failed(hr_))       \
            return hr_;        \
    } while (0)
