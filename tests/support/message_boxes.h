// Message boxes recorded instead of shown, for tests of the code that shows them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace testenv {

struct Box {
    std::string text;
    UINT type = 0;
};

// While one lives, every box is recorded and answers IDOK; onBox runs inside the
// call that shows it. One at a time.
class MessageBoxCapture {
public:
    explicit MessageBoxCapture(std::function<void(const Box&)> onBox = {});
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    std::vector<Box> boxes;

private:
    static int Record(const std::string& text, UINT type);
    std::function<void(const Box&)> m_onBox;
};

}  // namespace testenv
