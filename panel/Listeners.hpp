#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quendal::ui {

// Ends one listener's subscription when destroyed; harmless once the list it
// was made by is gone.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<void> list, std::function<void()> cancel)
        : list_(std::move(list)), cancel_(std::move(cancel)) {}
    ~Subscription() { Cancel(); }
    Subscription(Subscription&& other) noexcept
        : list_(std::move(other.list_)), cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Cancel();
            list_ = std::move(other.list_);
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void Cancel() {
        if (cancel_ && !list_.expired()) {
            cancel_();
        }
        cancel_ = nullptr;
    }

private:
    std::weak_ptr<void> list_;
    std::function<void()> cancel_;
};

// Listeners called in the order they subscribed; each comes and goes on its own.
class ListenerList {
public:
    using Listener = std::function<void()>;

    [[nodiscard]] Subscription Subscribe(Listener listener) {
        const std::uint64_t id = state_->nextId++;
        state_->listeners.emplace(id, std::move(listener));
        std::weak_ptr<State> weak = state_;
        return Subscription(weak, [weak, id] {
            if (const std::shared_ptr<State> state = weak.lock()) {
                state->listeners.erase(id);
            }
        });
    }

    // A listener may end its own or another's subscription while being
    // called; one that subscribes meanwhile is first called next time.
    void Notify() const {
        const std::shared_ptr<State> keep = state_;
        const std::uint64_t end = keep->nextId;
        for (auto next = keep->listeners.begin();
             next != keep->listeners.end() && next->first < end;) {
            const std::uint64_t id = next->first;
            const Listener listener = next->second;
            listener();
            next = keep->listeners.upper_bound(id);
        }
    }

    bool Empty() const { return state_->listeners.empty(); }

private:
    struct State {
        std::map<std::uint64_t, Listener> listeners;
        std::uint64_t nextId = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quendal::ui
