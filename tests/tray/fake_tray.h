// A notification area that records the requests it gets, and answers as told.
#pragma once

#include <string>
#include <vector>

#include "platform/shellapi.h"

struct TrayRequest {
    DWORD message;
    NOTIFYICONDATA data;
};

class FakeTray {
public:
    FakeTray()
    {
        platform::SetNotifyIconHandler([this](DWORD m, const NOTIFYICONDATA& d) {
            requests.push_back({m, d});
            return m == NIM_ADD ? addResult : TRUE;
        });
    }
    ~FakeTray() { platform::SetNotifyIconHandler(nullptr); }
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    // "A" for an add, "D" for a delete, in order.
    std::string Sequence() const
    {
        std::string s;
        for (const auto& r : requests)
            s += r.message == NIM_ADD ? "A" : r.message == NIM_DELETE ? "D" : "?";
        return s;
    }

    std::vector<TrayRequest> requests;
    BOOL addResult = TRUE;
};
