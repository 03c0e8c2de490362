#pragma once

#include <string>

namespace quendal::device {

// Where failures are shown to the operator: a modal box in the window, stderr
// on the command line, a list in the tests.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void Show(const std::string& message) = 0;
};

}  // namespace quendal::device
