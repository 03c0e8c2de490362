#pragma once

#include <string>
#include <vector>

namespace quendal::device {

// Where failures are shown to the operator: a modal box in the window, stderr
// on the command line, a list in the tests.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void Show(const std::string& message) = 0;
};

// Keeps the failures instead of showing them: what a request from elsewhere
// than the operator's hands reports back to its sender.
class CollectingErrorBox : public ErrorBox {
public:
    void Show(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// The one box the device link and the window's dispatch point show failures
// in. It forwards to the operator's box, or for the time a Redirect lives, to
// another box, so that a request's failures go back to whoever made it.
class ErrorRoute : public ErrorBox {
public:
    explicit ErrorRoute(ErrorBox& operatorBox) : operatorBox_(operatorBox) {}
    ErrorRoute(const ErrorRoute&) = delete;
    ErrorRoute& operator=(const ErrorRoute&) = delete;

    void Show(const std::string& message) override {
        (redirected_ != nullptr ? *redirected_ : operatorBox_).Show(message);
    }

    class Redirect {
    public:
        Redirect(ErrorRoute& route, ErrorBox& box) : route_(route), previous_(route.redirected_) {
            route_.redirected_ = &box;
        }
        ~Redirect() { route_.redirected_ = previous_; }
        Redirect(const Redirect&) = delete;
        Redirect& operator=(const Redirect&) = delete;

    private:
        ErrorRoute& route_;
        ErrorBox* previous_;
    };

private:
    ErrorBox& operatorBox_;
    ErrorBox* redirected_ = nullptr;
};

}  // namespace quendal::device
