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
// another box, so that a request's failures go back to whoever made it. A
// redirect holds for the thread that made it only: the device link's own
// thread collects its failures while the panel's thread shows its own.
class ErrorRoute : public ErrorBox {
    struct Hop {
        const ErrorRoute* route;
        ErrorBox* box;
        Hop* previous;
    };

public:
    explicit ErrorRoute(ErrorBox& operatorBox) : operatorBox_(operatorBox) {}
    ErrorRoute(const ErrorRoute&) = delete;
    ErrorRoute& operator=(const ErrorRoute&) = delete;

    void Show(const std::string& message) override {
        ErrorBox* redirected = RedirectedHere();
        (redirected != nullptr ? *redirected : operatorBox_).Show(message);
    }

    class Redirect {
    public:
        Redirect(ErrorRoute& route, ErrorBox& box) : hop_{&route, &box, top_} { top_ = &hop_; }
        ~Redirect() { top_ = hop_.previous; }
        Redirect(const Redirect&) = delete;
        Redirect& operator=(const Redirect&) = delete;

    private:
        Hop hop_;
    };

private:
    ErrorBox* RedirectedHere() const {
        for (const Hop* hop = top_; hop != nullptr; hop = hop->previous) {
            if (hop->route == this) {
                return hop->box;
            }
        }
        return nullptr;
    }

    // This thread's redirects, the latest first.
    static inline thread_local Hop* top_ = nullptr;
    ErrorBox& operatorBox_;
};

}  // namespace quendal::device
