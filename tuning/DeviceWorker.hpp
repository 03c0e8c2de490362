#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tuning/PassRunner.hpp"

namespace quendal::tuning {

// The device link's own thread: jobs run one after another in the order they
// were submitted, the caller never waits for the adapter. A replaceable pass
// that arrives while others wait replaces every replaceable pass still waiting
// (the latest state wins); other jobs keep their order. Each job's device
// failures are collected on this thread and handed back with its outcome,
// through `post`, which must run its work on the submitting thread (the
// event loop's thread) in the order posted.
class DeviceWorker : public PassRunner {
public:
    using Post = std::function<void(std::function<void()>)>;

    DeviceWorker(ReceiverLink& link, Post post);
    // Runs the jobs still waiting, then ends the thread; outcomes not handed
    // over by then are dropped.
    ~DeviceWorker() override;
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    void Submit(PassJob job, Done done) override;
    void ToOwner(std::function<void()> work) override { post_(std::move(work)); }
    void Flush() override;
    bool RunsAtOnce() const override { return false; }

    // Jobs waiting or running.
    std::size_t Pending() const;

private:
    struct Receipt {
        Done done;
        bool superseded = false;
    };
    struct Waiting {
        PassJob job;
        std::vector<Receipt> receipts;
    };
    struct Finished {
        PassOutcome outcome;
        std::vector<Receipt> receipts;
    };
    // What the thread and the posted deliveries share; a delivery posted
    // after the worker has gone finds it gone and does nothing.
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Waiting> waiting;
        std::deque<Finished> finished;
        bool running = false;
        bool stopping = false;
    };

    void Run();
    PassOutcome RunJob(PassJob& job);
    static void Deliver(const std::shared_ptr<Shared>& shared);

    ReceiverLink& link_;
    Post post_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
};

}  // namespace quendal::tuning
